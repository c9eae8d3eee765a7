// Writes the seed corpora of the fuzz targets: make_seeds FOLDER writes FOLDER/<target>/seed-<n> for every target,
// each a small well-formed input made by the system's own writers (or as its peers send it), so that fuzzing starts
// from the shapes the readers accept.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Pellora/notification_profile.h"
#include "Pellora/profile_stream.h"
#include "Zantrix/rule_analyzer.h"
#include "Zantrix/state_file.h"
#include "buffer/cyclical_buffer.h"
#include "fuzz_support.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/registry_export.h"
#include "shared/alert_file.h"
#include "shared/progress_indicator.h"

namespace {

namespace fs = std::filesystem;

// Writes one target's corpus as seed-0, seed-1 and so on, in the order of the add calls. Numbering
// restarts with each object, so a second Seeds for the same target would overwrite the first one's
// files.
class Seeds {
 public:
  Seeds(fs::path folder, const std::string& target) : folder_(std::move(folder) / target) {
    fs::create_directories(folder_);
  }
  void add(const std::string& bytes) {
    std::ofstream(folder_ / ("seed-" + std::to_string(next_++)), std::ios::binary) << bytes;
  }

 private:
  fs::path folder_;
  int next_ = 0;
};

std::string frameText(const AlertMessage& m) {
  std::vector<std::uint8_t> frame;
  encodeAlertFrame(m, &frame);
  return std::string(frame.begin(), frame.end());
}

// The content depends on n alone: 2 gives 42, "log 2" and 1.0 under counter 7. alertSeeds relies
// on this when it sizes a buffer from one call and fills it from another.
AlertMessage sampleAlert(int n) {
  AlertMessage m(static_cast<std::uint8_t>(40 + n), "log " + std::to_string(n), "analyzer", "disk is busy");
  m.counterSets.push_back({{1, 2}, {3}});
  m.counterValues[7] = 0.5 * n;
  return m;
}

// Values follow from row and column, so each run writes the same text: row 2 with three counters
// is "482;6.0;8.1;10.2". Unlike the buffer file's header, this one has no date column.
std::string tableText(int rows, int counters) {
  std::string text = "time";
  for (int c = 0; c < counters; ++c) text += ";Object" + std::to_string(c);
  text += "\nTime";
  for (int c = 0; c < counters; ++c) text += ";Counter " + std::to_string(c);
  text += "\n";
  for (int r = 0; r < rows; ++r) {
    text += std::to_string(480 + r);
    for (int c = 0; c < counters; ++c) text += ";" + std::to_string((r * (c + 3)) % 17) + "." + std::to_string(c);
    text += "\n";
  }
  return text;
}

// The target tries one input both as a bare record and as a whole file, hence an unframed record,
// two whole frames, and a frame followed by half of another to reach the repair of a torn end.
void alertSeeds(const fs::path& out) {
  Seeds seeds(out, "alert_file");
  std::vector<std::uint8_t> record(sampleAlert(1).serializedSize());
  std::size_t length = 0;
  sampleAlert(1).serialize(record.data(), record.size(), &length);
  seeds.add(std::string(record.begin(), record.end()));
  seeds.add(frameText(sampleAlert(1)) + frameText(sampleAlert(2)));
  const std::string torn = frameText(sampleAlert(3));
  seeds.add(frameText(sampleAlert(1)) + torn.substr(0, torn.size() / 2));
}

void bufferSeeds(const fs::path& out) {
  Seeds seeds(out, "buffer");
  std::string header;
  makeBufferHeader({"\\Processor(_Total)\\% Processor Time", "\\Memory\\Available MBytes"}, &header);
  std::string records;
  std::tm local{};
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 8;
  for (int i = 0; i < 3; ++i) {
    local.tm_min = i;
    const auto bytes = encodeBufferRecord(bufferRecordAt(local, {12.5 * i, 900.0 - i}));
    records.append(bytes.begin(), bytes.end());
  }
  const auto length = static_cast<std::uint32_t>(header.size());
  // The six bytes the buffer target takes off the front: 3 becomes 1 + 3 % 40 = 4 doubles, two
  // fixed and two counters; then the header length, low byte first; and an even last byte, which
  // selects the length modulo (size + 8) and so leaves this one unchanged. The braced list keeps
  // the zero bytes, where a literal would stop.
  const std::string layout = {
      static_cast<char>(4 - 1), static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff), 0, 0, 0};
  seeds.add(layout + header + records);
  // Three records take 96 bytes; without the last 5, two whole ones and 27 bytes remain. The check
  // passes when whole records are not required and gives kPartialRecord when they are.
  seeds.add(layout + header + records.substr(0, records.size() - 5));
}

void profileSeeds(const fs::path& out) {
  NotificationProfile profile("seed");
  profile.alertThreshold = 3;
  profile.timeSpanSec = 60;
  profile.minWaitSec = 30;
  auto gate = std::make_unique<FilterGate>(FilterGate::kOr);
  gate->addChild(
      std::make_unique<MessageFilter>(MessageFilter::kLogTitle, MessageFilter::kContains, std::string("disk")));
  gate->addChild(
      std::make_unique<MessageFilter>(MessageFilter::kWarningLevel, MessageFilter::kMore, std::uint64_t{40}));
  profile.rootGate.addChild(std::move(gate));
  profile.rootGate.addChild(
      std::make_unique<MessageFilter>(MessageFilter::kBaseCounter, MessageFilter::kEqual, std::uint64_t{30}));
  profile.rootGate.switchOn();
  auto mail = std::make_unique<MailDeliverySystem>();
  mail->mailTo = "admin@example.org";
  mail->mailFrom = "tevrana@example.org";
  mail->mailServer = "mail.example.org";
  auto netSend = std::make_unique<NetSendDeliverySystem>();
  netSend->destination = "DESK";
  auto shell = std::make_unique<ShellDeliverySystem>();
  shell->executablePath = "/usr/local/bin/notify";
  profile.deliverySystems.push_back(std::move(mail));
  profile.deliverySystems.push_back(std::move(netSend));
  profile.deliverySystems.push_back(std::move(shell));
  ProfileWriter writer;
  profile.write(writer);
  Seeds(out, "profile").add(writer.content());
  ProfileWriter tree;
  profile.rootGate.save(tree);
  // The tree's text after its kind line, as a gate reads it.
  Seeds filters(out, "filter_text");
  filters.add(tree.content().substr(tree.content().find('\n') + 1));
  // The target cuts its input at NUL: the first piece is the tree, the second replaces "log" in
  // the alert, here with a text containing the "disk" that a filter looks for. Appending a literal
  // that begins with NUL would add nothing.
  filters.add(tree.content().substr(tree.content().find('\n') + 1) + std::string(1, '\0') + "disk log");
}

void analyzerSeeds(const fs::path& out) {
  Seeds tables(out, "statistics_table");
  tables.add(tableText(40, 3));
  tables.add(tableText(5, 1));
  // learn takes a path, so the table goes through the scratch folder. The state file is made there
  // too and copied into the corpus, because that folder is removed at exit.
  const auto table = fuzzing::writeInput("seed-table.csv", tableText(60, 3));
  Zantrix::RuleAnalyzer analyzer(0.9, 0.05, 2, "");
  analyzer.setSearchSeed(1);
  ProgressIndicator progress;
  analyzer.learn(table.c_str(), progress);
  const auto state = fuzzing::scratch() / "seed-state";
  Zantrix::writeStateFile(state.string(), analyzer);
  Seeds(out, "state_file").add(fuzzing::readBack(state));
}

void registrySeeds(const fs::path& out) {
  // Relies on analyzerSeeds having run before: its writeInput call makes the scratch folder, which
  // points TEVRANA_MACHINE_DIR into it. No call here does that, so this function must stay after
  // it in main.
  platform::ensureMachineDirectory();
  platform::Registry& registry = platform::Registry::local();
  registry.createKey("SOFTWARE\\Tevrana\\Notification");
  registry.setString("SOFTWARE\\Tevrana", "rootDirectory", "/opt/tevrana/Tevrana");
  registry.setDword("SOFTWARE\\Tevrana\\Notification", "mailPort", 25);
  registry.setMultiString("SOFTWARE\\Tevrana", "list", {"INT 5", "FLOAT 0.5"});
  registry.setBinary("SOFTWARE\\Tevrana", "id", {1, 2, 0xa0, 0xff});
  std::string text;
  platform::exportRegistryTree(registry, "SOFTWARE", &text);
  Seeds(out, "registry_import").add(text);
}

void textSeeds(const fs::path& out) {
  Seeds lines(out, "command_line");
  lines.add("\"/opt/tevrana/Tevrana/kestrun\" -service");
  lines.add("prog \"with blank\" \"quote \\\" inside\" back\\slash \t tab");
  Seeds options(out, "parser_options");
  // A literal is split after a NUL that a digit follows, since "\05" would be read as one octal
  // escape.
  for (const std::string& arguments : {std::string("-day\0"
                                                   "5",
                                                   6),
                                       std::string("-days\0"
                                                   "28-5\0-of\0table",
                                                   20),
                                       std::string("-month\0"
                                                   "3\0-starttime\0"
                                                   "8:30\0-endtime\0"
                                                   "18:00\0-i\0"
                                                   "5\0-e\0-ngh",
                                                   46)}) {
    options.add(arguments);
  }
  // Each seed is the server's side of a mail dialogue. The first has one-line replies that accept
  // every step; the second has replies continued over several lines, marked by a hyphen after the
  // code, and ends in a refusal.
  Seeds smtp(out, "smtp_reply");
  smtp.add("220 mail ready\r\n250 hello\r\n250 sender ok\r\n250 recipient ok\r\n354 go ahead\r\n250 queued\r\n");
  smtp.add("220-mail\r\n220 ready\r\n250-hello\r\n250 SIZE\r\n250 ok\r\n550 no such user\r\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const fs::path out(argv[1]);
  alertSeeds(out);
  bufferSeeds(out);
  profileSeeds(out);
  analyzerSeeds(out);
  registrySeeds(out);
  textSeeds(out);
  return 0;
}
