Hello,

thank you for your request to The Sample Board. These are the files that
match what you asked for, with their sizes and descriptions:

