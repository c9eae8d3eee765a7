// The input rules every settings panel of the notification dialog shares: what a name of a profile or a delivery
// system may hold, how a number box is checked and stepped, and which texts can be stored in a profile file line.
// Plain functions of the text the user typed; the panels (profile_settings.h, delivery_settings.h,
// filter_settings.h) combine them with the messages of their own boxes. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class NotificationProfile;
class ProfileManager;

// What applying a panel reports: the input was refused, nothing changed, something other than the name changed, or
// the name changed (the dialog then shows the new name in its tree).
inline constexpr int kApplyInvalid = -1;
inline constexpr int kApplyUnchanged = 0;
inline constexpr int kApplyChanged = 1;
inline constexpr int kApplyRenamed = 3;

// A refused input: the text of the message box and the field that holds the fault, so the panel can put the
// keyboard focus there.
struct InputError {
  std::string message;
  int field = 0;  // the control id of the box, 0 when no single box is at fault
};

inline constexpr char kNameCharactersMessage[] = "Name must contain only Latin characters and numbers.";
inline constexpr char kUnacceptableCharacterMessage[] = "One of the fields contains unacceptable character.";
inline constexpr char kProfileDeletedMessage[] = "This profile already deleted!";
inline constexpr char kSameNameMessage[] = "Profile with the same name already exists!";

// The message for a name of a profile or a delivery system that cannot be used, or nullopt: the profiles' own rule
// (isValidProfileName: Latin letters, digits and blanks, not blank, not too long), which delivery system names
// follow as well, and for every name it refuses the one message kNameCharactersMessage.
std::optional<std::string> nameError(std::string_view name);

// Whether `text` starts like a decimal number as the C library reads one: blanks, a sign, then at least one digit.
bool startsWithNumber(std::string_view text);
// Whether `text` is not empty and holds only the digits 0 to 9.
bool isAllDigits(std::string_view text);
// The value of a box that holds only digits (at most nine of them); nullopt for anything else.
std::optional<std::int32_t> digitsValue(std::string_view text);

// Whether `text` can be stored as one line of a profile file and used as an address, a host, a destination or a
// program path: no line break and no other control character.
bool isPlainFieldText(std::string_view text);
// Whether `text` can be stored as one line of a profile file: no CR, LF or NUL (a filter's pattern may hold a tab).
bool isOneLineText(std::string_view text);

// The text of a number box after one step of its spin control: the box's number (0 when it starts with none) plus
// `step`, 0 when that falls below `low`, at most `high`.
std::string spinStep(std::string_view text, int step, int low, int high);

// Whether `profile` is still one of `manager`'s profiles (a panel's object may have been deleted meanwhile).
bool isManagedProfile(const ProfileManager& manager, const NotificationProfile* profile);
