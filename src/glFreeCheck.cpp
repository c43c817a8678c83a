// An empty program: linked with a whole GL-free library, it fails to link when that library
// calls GL or another library of the GL side.
int main() { return 0; }
