// The reference for the scene reader: the same outline, taken from a TinyXML document the way
// the scene loader walks its tree, and comparisons of two outlines.
#pragma once

#include "scene/reader.h"

#include <string>

// Reads `bytes` as TinyXML's LoadFile would (line ends unified, the first NUL byte ending the
// document) and walks the tree into an outline. Documents nested deeper than the reader's limit
// are not given to TinyXML, which would run out of stack; they yield the reader's error.
bool readSceneWithTinyXml(const std::string& bytes, scene::SceneOutline& outline,
                          scene::ParseError& error);

// Describes the first difference between two readings, or returns "" when they agree: the
// result, the error and its position, the actors, their texts and their particles bit for bit.
std::string compareReadings(bool bOk, const scene::SceneOutline& outline,
                            const scene::ParseError& error, bool bOkReference,
                            const scene::SceneOutline& reference,
                            const scene::ParseError& referenceError);

// Reads `bytes` both ways and compares; "" when they agree.
std::string differenceBetweenReaders(const std::string& bytes);
