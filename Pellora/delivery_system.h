// A delivery system: one configured way of announcing alerts inside a notification profile, by mail (SMTP), by
// net send or by starting a program, with the limits and include flags that shape its notification text. The
// profile owns its delivery systems and stores each as one record of its file (load / save); the work of
// delivering is done by the DeliverySender of the same index that the dispatcher holds.
// Plain settings: a delivery system is used by one thread at a time, and the mail thread gets its own clone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class ProfileReader;
class ProfileWriter;

class DeliverySystem {
 public:
  enum class Kind { Mail, NetSend, Shell };

  virtual ~DeliverySystem() = default;

  // A new object of the same kind with every field copied.
  virtual std::unique_ptr<DeliverySystem> clone() const = 0;
  // Reads the record's lines after its tag line. Returns 0, or -1 at a missing or unreadable line (the fields read
  // before it keep their new values).
  int load(ProfileReader& in);
  // Writes the whole record, tag line first. Returns 0, or -1 when a line cannot be written (a text that holds a
  // line end cannot stay one line).
  int save(ProfileWriter& out) const;
  // The tag line's text: "MailDeliverySystem", "NetSendDeliverySystem" or "ShellDeliverySystem".
  virtual std::string_view typeTag() const = 0;
  virtual Kind kind() const = 0;

  std::string name = "no name";
  std::int32_t maxMessageLength = 1000;  // characters; a negative maximum cuts nothing
  std::int32_t minWaitSec = 0;           // between two deliveries of this system's sender
  bool includeComments = true;
  bool includeAnalyzerTitles = true;
  bool includeAlertDescription = true;
  bool includeCounterNames = true;

 protected:
  DeliverySystem() = default;
  DeliverySystem(const DeliverySystem&) = default;
  DeliverySystem& operator=(const DeliverySystem&) = default;

  // The kind's own text lines, in file order.
  virtual int loadTexts(ProfileReader& in) = 0;
  virtual void saveTexts(ProfileWriter& out) const = 0;

  // One text line of a record: "-" stands for the empty text.
  static bool readText(ProfileReader& in, std::string* text);
  static void writeText(ProfileWriter& out, const std::string& text);
};

class MailDeliverySystem : public DeliverySystem {
 public:
  static constexpr std::string_view kTag = "MailDeliverySystem";
  std::unique_ptr<DeliverySystem> clone() const override { return std::make_unique<MailDeliverySystem>(*this); }
  std::string_view typeTag() const override { return kTag; }
  Kind kind() const override { return Kind::Mail; }

  std::string mailTo;
  std::string mailFrom;
  std::string mailServer;  // a host name, or a dotted IPv4 address

 private:
  int loadTexts(ProfileReader& in) override;
  void saveTexts(ProfileWriter& out) const override;
};

class NetSendDeliverySystem : public DeliverySystem {
 public:
  static constexpr std::string_view kTag = "NetSendDeliverySystem";
  std::unique_ptr<DeliverySystem> clone() const override { return std::make_unique<NetSendDeliverySystem>(*this); }
  std::string_view typeTag() const override { return kTag; }
  Kind kind() const override { return Kind::NetSend; }

  std::string destination;  // the machine or user the message is shown to

 private:
  int loadTexts(ProfileReader& in) override;
  void saveTexts(ProfileWriter& out) const override;
};

class ShellDeliverySystem : public DeliverySystem {
 public:
  static constexpr std::string_view kTag = "ShellDeliverySystem";
  std::unique_ptr<DeliverySystem> clone() const override { return std::make_unique<ShellDeliverySystem>(*this); }
  std::string_view typeTag() const override { return kTag; }
  Kind kind() const override { return Kind::Shell; }

  std::string executablePath;  // the program started with the notification text as its one argument

 private:
  int loadTexts(ProfileReader& in) override;
  void saveTexts(ProfileWriter& out) const override;
};

// A new delivery system with its defaults for a tag line, or nullptr for a line that is no tag.
std::unique_ptr<DeliverySystem> makeDeliverySystem(std::string_view tag);
