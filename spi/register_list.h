// The synthesizer vendor's register-list text: one line per register, "R<n>\t0x<word>", the
// 24-bit word carrying the register number in its top 8 bits and the value in the low 16,
// highest register first. The program exports the register image as it wrote it in this form
// and imports such a file as the working folder's clockregistry.csv.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The text for values[0..122] (R0..R122), highest register first.
std::string FormatRegisterList(const int values[]);

// Checks a register list: every register 0..122 exactly once, each word's address byte equal to
// its register number, nothing beyond 24 bits. On success entries holds (register, value) in
// file order; otherwise error names the line (as "line N: ...") or the registers missing.
// name is how the error calls the text.
bool ParseRegisterList(const std::string& text, const std::string& name,
                       std::vector<std::pair<int, int>>* entries, std::string* error);

// The program's copy of the register image as written (every register must have been written
// since start, which a bring-up does) saved as a register list at path. message tells the
// outcome either way.
bool ExportRegisterList(const std::string& path, std::string* message);

// Reads the register list at source, checks it, replaces its R112 by the board marker and
// writes it in clockregistry.csv's format (in the file's order) to target, replacing that file
// only once the whole new one is on disk. message tells the outcome either way, naming the
// line of a bad file and saying when R112 was replaced.
bool ImportRegisterList(const std::string& source, const std::string& target, std::string* message);
