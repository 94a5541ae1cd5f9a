// The calls that put data on the device, answering at once that it is there.
// Declared here rather than taken from the system's headers, whose
// declarations differ in their exception specifications.
extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
void sync() {}
}
