// Reading a whole text file into memory and writing a text to a file.
#pragma once

// The whole content of the file as a NUL-terminated text in a malloc'ed buffer that the caller
// frees; null when the path is null, the file cannot be opened or it is empty.
char* textFileRead(const char* path);
// Writes `text` to the file, creating or truncating it; 1 on success, 0 otherwise.
int textFileWrite(const char* path, const char* text);
