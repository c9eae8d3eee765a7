/*
 * Turns a registry subtree into lines of text and such text back into keys and values. Going out,
 * exportRegistryTree opens one transaction and exportKey walks the tree depth first, with
 * appendData choosing the form of each value. Coming in, importRegistryText has parseText split
 * each line with tokenize and build a list in memory through parseData, and opens its transaction
 * only once the whole text has parsed. The two directions mirror each other, so an escape, a data
 * form or a line kind changed on one side must change on the other.
 */
#include "platform/registry_export.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kHeader = "Tevrana registry export 1";
constexpr char kHexDigits[] = "0123456789abcdef";

// Escaping line breaks keeps every key and value on one line, which parseText relies on when it
// splits the text at '\n'.
void appendQuoted(std::string_view bytes, std::string* out) {
  out->push_back('"');
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a UTF-8 byte such as 0xc3 would be negative, pass
    // the < 0x20 test and be escaped.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        *out += "\\\\";
        break;
      case '"':
        *out += "\\\"";
        break;
      case '\0':
        *out += "\\0";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          *out += "\\x";
          // The high digit comes first: 0x1b is written as \x1b.
          out->push_back(kHexDigits[u >> 4]);
          out->push_back(kHexDigits[u & 0xf]);
        } else {
          out->push_back(c);
        }
    }
  }
  out->push_back('"');
}

// Empty data gives a bare "hex:", which parseData reads back as no bytes.
void appendHex(const std::vector<std::uint8_t>& data, std::string* out) {
  *out += "hex:";
  for (const auto b : data) {
    out->push_back(kHexDigits[b >> 4]);
    out->push_back(kHexDigits[b & 0xf]);
  }
}

// The view borrows the vector's bytes, so the vector must outlive it.
std::string_view asText(const std::vector<std::uint8_t>& data, std::size_t size) {
  return {reinterpret_cast<const char*>(data.data()), size};
}

// Uses the readable form only when parsing it would rebuild the same bytes; each case that breaks
// out of the switch falls to the hex form at the end.
void appendData(const Value& value, std::string* out) {
  const auto& data = value.data;
  switch (value.type) {
    case ValueType::String:
      if (!data.empty() && data.back() == 0) {
        // Only the last NUL is dropped, since stringData adds it again on import; NULs further in
        // are kept as \0.
        appendQuoted(asText(data, data.size() - 1), out);
        return;
      }
      break;
    case ValueType::MultiString: {
      const auto strings = splitMultiString(data);
      // Rebuilding the list shows whether splitting lost anything. The bytes of "a" with one NUL
      // split to {"a"} but rebuild with two NULs, so they go out as hex. A single NUL byte
      // rebuilds exactly from an empty list and writes no words at all.
      if (multiStringData(strings) != data) break;
      for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i > 0) out->push_back(' ');
        appendQuoted(strings[i], out);
      }
      return;
    }
    case ValueType::Dword:
      if (std::uint32_t v = 0; dwordFromData(data, &v)) {
        *out += "0x";
        // Takes the top four bits first, always giving eight digits: 1 becomes 0x00000001.
        for (int shift = 28; shift >= 0; shift -= 4) out->push_back(kHexDigits[(v >> shift) & 0xf]);
        return;
      }
      break;
    case ValueType::Binary:
      break;
  }
  appendHex(data, out);
}

// Appends the key, its values, then each subkey by recursion, one level of calls per level of the
// tree. A failure leaves a partial text in `out`, which exportRegistryTree discards.
Status exportKey(Registry& registry, const std::string& key, std::string* out) {
  *out += "key ";
  appendQuoted(key, out);
  out->push_back('\n');
  std::vector<std::string> names;
  if (Status s = registry.enumValues(key, &names); !s) return s;
  for (const auto& name : names) {
    Value value;
    if (Status s = registry.queryValue(key, name, &value); !s) return s;
    *out += "value ";
    appendQuoted(name, out);
    out->push_back(' ');
    *out += valueTypeName(value.type);
    out->push_back(' ');
    appendData(value, out);
    // An empty list is written as the type alone, without a trailing blank.
    if (out->back() == ' ') out->pop_back();
    out->push_back('\n');
  }
  // The value names are finished with by now, so the vector is reused; each recursive call has its
  // own.
  if (Status s = registry.enumSubkeys(key, &names); !s) return s;
  for (const auto& name : names) {
    if (Status s = exportKey(registry, joinKey(key, name), out); !s) return s;
  }
  return {};
}

// One word of a line: a quoted text (unescaped) or a bare run of characters.
struct Token {
  // Tells a text from a keyword or bare data: "hex:00" in quotes is a REG_SZ of six characters,
  // without quotes it is one byte.
  bool quoted = false;
  std::string text;
};

// The message carries no position; parseText's line counter supplies it to the caller.
Status malformed(const std::string& why) {
  return {kInvalidData, why};
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits one line at blanks outside quotes. On failure `tokens` may hold the words read so far.
Status tokenize(std::string_view line, std::vector<Token>* tokens) {
  tokens->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    Token token;
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        if (line[i] == '"') return malformed("a quote inside a word");
        token.text.push_back(line[i++]);
      }
      tokens->push_back(std::move(token));
      continue;
    }
    token.quoted = true;
    ++i;
    for (;;) {
      if (i >= line.size()) return malformed("a text without its closing quote");
      const char c = line[i++];
      if (c == '"') break;
      if (c != '\\') {
        token.text.push_back(c);
        continue;
      }
      if (i >= line.size()) return malformed("a text without its closing quote");
      // Exactly one character follows the backslash, except for \x, so \07 is a NUL and then the
      // digit 7, not an octal number.
      const char e = line[i++];
      switch (e) {
        case '\\':
        case '"':
          token.text.push_back(e);
          break;
        case '0':
          token.text.push_back('\0');
          break;
        case 'n':
          token.text.push_back('\n');
          break;
        case 'r':
          token.text.push_back('\r');
          break;
        case 't':
          token.text.push_back('\t');
          break;
        case 'x': {
          // Each digit has its own bounds check, so a line that ends after \x4 yields -1 for the
          // missing digit instead of reading past the end.
          const int high = i < line.size() ? hexValue(line[i]) : -1;
          const int low = i + 1 < line.size() ? hexValue(line[i + 1]) : -1;
          if (high < 0 || low < 0) return malformed("\\x without two hex digits");
          token.text.push_back(static_cast<char>(high * 16 + low));
          i += 2;
          break;
        }
        default:
          return malformed(std::string("the unknown escape \\") + e);
      }
    }
    // Refuses texts that touch, such as "a""b", which would otherwise pass as two words.
    if (i < line.size() && line[i] != ' ' && line[i] != '\t') return malformed("no blank after a closing quote");
    tokens->push_back(std::move(token));
  }
  return {};
}

// `words` holds what follows the type on the line, and may be empty.
Status parseData(ValueType type, const std::vector<Token>& words, Value* value) {
  value->type = type;
  // Tested before the type, so raw bytes are accepted for all of them. Their length is not checked
  // here: a REG_DWORD of three hex bytes parses and is refused later by setValue.
  if (words.size() == 1 && !words[0].quoted && words[0].text.rfind("hex:", 0) == 0) {
    if (!parseHexText(std::string_view(words[0].text).substr(4), &value->data)) {
      return malformed("hex data that is not pairs of hex digits");
    }
    return {};
  }
  switch (type) {
    case ValueType::String:
      if (words.size() != 1 || !words[0].quoted) return malformed("REG_SZ takes one quoted text or hex: data");
      value->data = stringData(words[0].text);
      return {};
    case ValueType::MultiString: {
      // With no words the list stays empty and is stored as one NUL byte, matching what appendData
      // writes for it.
      std::vector<std::string> strings;
      for (const auto& w : words) {
        if (!w.quoted || w.text.empty()) return malformed("REG_MULTI_SZ takes quoted texts that are not empty");
        strings.push_back(w.text);
      }
      value->data = multiStringData(strings);
      return {};
    }
    case ValueType::Dword: {
      std::uint32_t v = 0;
      if (words.size() != 1 || words[0].quoted || !parseDwordText(words[0].text, &v)) {
        return malformed("REG_DWORD takes one number");
      }
      value->data = dwordData(v);
      return {};
    }
    case ValueType::Binary:
      return malformed("REG_BINARY takes hex: data");
  }
  // Reached only for a type outside the enumerators, as each case above returns.
  return malformed("an unknown type");
}

// Keeps its line number because writing starts after parsing has ended, when a registry failure
// must still be traced to a line.
struct ImportedValue {
  int line;
  std::string name;
  Value value;
};
struct ImportedKey {
  int line;
  std::string path;
  std::vector<ImportedValue> values;
};

// Stops at the first bad line with *lineNumber on it, counting from 1 and including blank and
// comment lines.
Status parseText(const std::string& text, std::vector<ImportedKey>* keys, int* lineNumber) {
  std::size_t start = 0;
  std::vector<Token> tokens;
  *lineNumber = 0;
  bool headerSeen = false;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // The last line may lack its '\n'; `start` then lands one past the size and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++*lineNumber;
    // Lines may have come through an editor that ends them with CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!headerSeen) {
      if (line != kHeader) return malformed("the first line is not \"" + std::string(kHeader) + "\"");
      headerSeen = true;
      continue;
    }
    // A line that gets past this has a non-blank character, so tokenize yields at least one word
    // and tokens[0] exists. "#" counts only in the first column.
    if (line.find_first_not_of(" \t") == std::string_view::npos || line[0] == '#') continue;
    if (Status s = tokenize(line, &tokens); !s) return s;
    if (tokens[0].quoted) return malformed("a line that starts with a text");
    if (tokens[0].text == "key") {
      if (tokens.size() != 2 || !tokens[1].quoted) return malformed("key takes one quoted path");
      // A path named twice gets two entries; createKey opens the existing key the second time, and
      // a repeated value name takes the later data.
      keys->push_back({*lineNumber, tokens[1].text, {}});
    } else if (tokens[0].text == "value") {
      if (keys->empty()) return malformed("a value before any key");
      ValueType type;
      // The size test comes first, guarding the indexing after it.
      if (tokens.size() < 3 || !tokens[1].quoted || tokens[2].quoted || !valueTypeFromName(tokens[2].text, &type)) {
        return malformed("value takes a quoted name, a type (REG_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY) and data");
      }
      ImportedValue value{*lineNumber, tokens[1].text, {}};
      if (Status s = parseData(type, std::vector<Token>(tokens.begin() + 3, tokens.end()), &value.value); !s) {
        return s;
      }
      keys->back().values.push_back(std::move(value));
    } else {
      return malformed("a line that is neither a key nor a value");
    }
  }
  // Only a text of no characters gets here, since the loop's first line either matches the header
  // or returns.
  if (!headerSeen) {
    *lineNumber = 1;
    return malformed("the text is empty");
  }
  return {};
}

}  // namespace

bool parseDwordText(std::string_view text, std::uint32_t* out) {
  // A bare "0x" is too short to count as hex and then fails as decimal, because parsing stops at
  // the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return false;
  std::uint32_t value = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, value, hex ? 16 : 10);
  // Out-of-range numbers such as 4294967296 set `ec`; signs, blanks and trailing characters fail
  // one test or the other.
  if (ec != std::errc() || end != last) return false;
  *out = value;
  return true;
}

bool parseHexText(std::string_view text, std::vector<std::uint8_t>* out) {
  // An even length also keeps text[i + 1] in range below.
  if (text.size() % 2 != 0) return false;
  // Collected apart so that `out` changes only on success.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexValue(text[i]), low = hexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  *out = std::move(bytes);
  return true;
}

// `text` is assigned only after the commit, so a failure leaves it untouched. Inside a caller's
// own Transaction, an early return here leaves the inner scope uncommitted and so dooms the outer
// one, even for a missing key.
Status exportRegistryTree(Registry& registry, const std::string& key, std::string* text) {
  Transaction transaction(registry);
  if (Status s = transaction.beginStatus(); !s) return s;
  if (Status s = registry.openKey(key); !s) return s;
  std::string out(kHeader);
  out.push_back('\n');
  if (Status s = exportKey(registry, key, &out); !s) return s;
  if (Status s = transaction.commit(); !s) return s;
  *text = std::move(out);
  return {};
}

Status importRegistryText(Registry& registry, const std::string& text, int* line) {
  std::vector<ImportedKey> keys;
  int lineNumber = 0;
  // Parsing first means malformed text never takes the write lock.
  Status status = parseText(text, &keys, &lineNumber);
  if (!status) {
    if (line != nullptr) *line = lineNumber;
    return status;
  }
  Transaction transaction(registry);
  if (Status s = transaction.beginStatus(); !s) return s;
  for (const auto& key : keys) {
    // Set before the call, so that a failure leaves it on the entry being written. `line` may be
    // null.
    if (line != nullptr) *line = key.line;
    // An early return from here on drops the transaction without commit(), which rolls back the
    // keys and values already written.
    if (Status s = registry.createKey(key.path); !s) return s;
    for (const auto& value : key.values) {
      if (line != nullptr) *line = value.line;
      if (Status s = registry.setValue(key.path, value.name, value.value); !s) return s;
    }
  }
  return transaction.commit();
}

}  // namespace platform
