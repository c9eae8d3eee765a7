// The product key SOFTWARE\Tevrana of the machine's registry and its single values: the options the control panel,
// the analysis service and the notification library share, the Interface subkey's window settings, and the
// constants that name the store's keys and the parser program. Logs, analyzers and counters under Internal are in
// logs_store.h; the parser runs in statistics_runs.h.
//
// Results come through an int out-parameter: 0 or a count on success, a negative code on failure, one table for the
// whole store (-1 failure, -14 empty value name, -15 key missing, -16 value missing, too big or of another type,
// the others in logs_store.h and statistics_runs.h). Every call opens and closes what it uses and writes one value
// at a time, so any thread of any process may call at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/registry.h"

inline constexpr char optionsRootKey[] = "SOFTWARE\\Tevrana";
inline constexpr char dataRootKey[] = "SOFTWARE\\Tevrana\\Internal";
// The buffer parser, a program in the root folder.
inline constexpr char parserExecutableName[] = "tallox";

// Writes one value under optionsRootKey, or under optionsRootKey\subkey when subkey is not empty, creating the key
// when missing. *result: 0 written; -14 empty value name (nothing touched); -1 the key cannot be created or the value
// cannot be written. Text values are passed with their terminating NUL, as every reader of the store expects.
void setOption(const std::string& subkey, const std::string& valueName, platform::ValueType type, const void* data,
               std::size_t size, int* result);
// Reads one value into buffer[0, size). *result: the number of bytes read (text with its stored NUL); -14 empty value
// name; -15 the key cannot be opened; -16 the value is missing, larger than the buffer or stored with another type
// (the buffer is then untouched).
void getOption(const std::string& subkey, const std::string& valueName, platform::ValueType type, void* buffer,
               std::size_t size, int* result);

// Typed forms with the same codes as the result. A DWORD must hold exactly 4 bytes (-16 otherwise); a text is read
// whole whatever its length and taken up to its first NUL, and written with its NUL.
int getDwordOption(const std::string& subkey, const std::string& valueName, std::uint32_t* value);
int setDwordOption(const std::string& subkey, const std::string& valueName, std::uint32_t value);
int getStringOption(const std::string& subkey, const std::string& valueName, std::string* value);
int setStringOption(const std::string& subkey, const std::string& valueName, const std::string& value);
// The DWORD option, or `fallback` when it cannot be read, which is then written back so that every later reader
// finds it (a write-back that fails changes nothing of the result).
std::uint32_t dwordOptionOrDefault(const std::string& subkey, const std::string& valueName, std::uint32_t fallback);

// The option `rootDirectory` when it names an absolute path; the empty path when it is missing, empty or relative
// (a relative one counts as missing everywhere).
std::filesystem::path configuredRootDirectory();
// The root folder that holds every file of the system: configuredRootDirectory(), or, while that is empty, the
// folder of the running program (the control panel writes that default back at its start).
std::filesystem::path storedRootDirectory();
