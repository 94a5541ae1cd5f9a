
To get a file, send a file request (FREQ) for its name to 2:246/1, or
download it when you call the board. A size of -1 or "offline" means the
file is listed but not on the disk right now; ask the sysop about it.

Happy downloading,
Sam Sysop
