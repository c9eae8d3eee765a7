/*
 * Checks the alert file from both sides: the writer that appends frames and the backward walk that
 * reads them newest first. A frame is a record between two copies of its length, which lets the
 * walk find a frame's start from its end. The tests write files through the writer or join frames
 * by hand, whole, cut or damaged, and then compare the bytes on disk or the ids and the reason
 * with which the walk ended.
 */
#include "shared/alert_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shared/byte_codec.h"
#include "test_support.h"

namespace {

using testing_support::readFile;
using testing_support::writeFile;

// The number shows in the level, the title, the id and the counter value. The id replaces the one
// the constructor made, so a walk can be checked by ids alone: alert(3) has 1003.
AlertMessage alert(int n) {
  AlertMessage m(static_cast<std::uint8_t>(n), "log " + std::to_string(n), "analyzer", "description");
  m.id = 1000 + static_cast<std::uint64_t>(n);
  m.counterSets.push_back({{1, 2}, {3}});
  m.counterValues[static_cast<std::uint64_t>(n)] = n * 0.5;
  return m;
}

// A string, so that frames can be cut, joined and compared with a file's content.
std::string frameOf(const AlertMessage& m) {
  std::vector<std::uint8_t> frame;
  EXPECT_EQ(encodeAlertFrame(m, &frame), 0);
  return std::string(frame.begin(), frame.end());
}

struct Walk {
  int count = 0;
  AlertWalkEnd end = AlertWalkEnd::startOfFile;
  std::vector<std::uint64_t> ids;
};

// A limit of 0 reads without limit, and without keepGoing the walk takes every alert. The id is
// noted before keepGoing is asked, so the alert that stops the walk is still in the list.
Walk walk(const std::filesystem::path& file, std::size_t limit = 0,
          const std::function<bool(const AlertMessage&)>& keepGoing = nullptr) {
  Walk w;
  w.count = readAlertsBackward(
      file, limit,
      [&](AlertMessage& m) {
        w.ids.push_back(m.id);
        return keepGoing ? keepGoing(m) : true;
      },
      &w.end);
  return w;
}

class AlertFileTest : public ::testing::Test {
 protected:
  // Only names the path; each test decides whether and as what it exists.
  std::filesystem::path file() const { return dir_.path() / kAlertFileName; }
  testing_support::TempDir dir_;
};

TEST_F(AlertFileTest, OneAlertMakesOneFrame) {
  ASSERT_EQ(appendAlert(file(), alert(1)), 0);
  const std::string bytes = readFile(file());
  const std::size_t length = alert(1).serializedSize();
  // The 8 bytes are the two lengths of 4 bytes each. The stored length counts the record alone.
  ASSERT_EQ(bytes.size(), length + 8);
  EXPECT_EQ(bytes.substr(0, 4), bytes.substr(bytes.size() - 4));
  EXPECT_EQ(loadU32LE(reinterpret_cast<const std::uint8_t*>(bytes.data())), length);
  EXPECT_EQ(bytes, frameOf(alert(1)));
}

TEST_F(AlertFileTest, NewestFirstWithLimitAndStop) {
  AlertFileWriter writer;
  ASSERT_TRUE(writer.open(file()).isOk());
  for (int n = 1; n <= 2; ++n) ASSERT_EQ(writer.append(alert(n)), 0);
  std::vector<std::uint8_t> frame;
  ASSERT_EQ(encodeAlertFrame(alert(3), &frame), 0);
  // A frame encoded beforehand goes through the same writer and must be indistinguishable from an
  // appended alert.
  ASSERT_EQ(writer.appendFrame(frame), 0);
  writer.close();

  Walk all = walk(file());
  EXPECT_EQ(all.count, 3);
  EXPECT_EQ(all.end, AlertWalkEnd::startOfFile);
  EXPECT_EQ(all.ids, (std::vector<std::uint64_t>{1003, 1002, 1001}));

  Walk limited = walk(file(), 2);
  EXPECT_EQ(limited.count, 2);
  // The end names the limit because one older alert was left unread.
  EXPECT_EQ(limited.end, AlertWalkEnd::limit);

  // The control panel stops at the newest alert it already holds.
  Walk stopped = walk(file(), 0, [](const AlertMessage& m) { return m.id != 1002; });
  EXPECT_EQ(stopped.ids, (std::vector<std::uint64_t>{1003, 1002}));
  EXPECT_EQ(stopped.end, AlertWalkEnd::stopped);

  AlertMessage full;
  ASSERT_EQ(readAlertsBackward(
                file(), 1,
                [&](AlertMessage& m) {
                  // The callback may move the record out; the walk has no further use for it.
                  full = std::move(m);
                  return true;
                },
                nullptr),
            1);
  EXPECT_EQ(full, alert(3));
}

TEST_F(AlertFileTest, MissingOrEmptyFileHoldsNoAlerts) {
  // A file that is not there yet is no error: the walk counts 0 and ends as at the start of a
  // file. Only something unreadable as a file, like the directory below, gives -1.
  Walk missing = walk(file());
  EXPECT_EQ(missing.count, 0);
  EXPECT_EQ(missing.end, AlertWalkEnd::startOfFile);
  writeFile(file(), "");
  EXPECT_EQ(walk(file()).count, 0);
  EXPECT_EQ(readAlertsBackward(dir_.path(), 0, [](AlertMessage&) { return true; }), -1);
}

TEST_F(AlertFileTest, PartlyWrittenLastFrameIsReadOnceComplete) {
  const std::string older = frameOf(alert(1));
  const std::string newest = frameOf(alert(2));
  // With three bytes missing, the file's last four bytes are the end of the record and one byte of
  // the length. Without a valid length at the end the walk cannot find the older frame either, so
  // it reads nothing.
  writeFile(file(), older + newest.substr(0, newest.size() - 3));
  Walk cut = walk(file());
  EXPECT_EQ(cut.count, 0);
  EXPECT_EQ(cut.end, AlertWalkEnd::badFrame);

  writeFile(file(), older + newest);
  Walk whole = walk(file());
  EXPECT_EQ(whole.ids, (std::vector<std::uint64_t>{1002, 1001}));
}

// Bad frames of every kind, each placed third from the end behind two good frames, which are still read.
struct BadFrameCase {
  const char* name;
  std::function<std::string(const std::string& goodFrame)> make;
};

// The lengths are given apart from the record, so they can contradict it or each other.
std::string withLengths(std::uint32_t leading, const std::string& record, std::uint32_t trailing) {
  std::uint8_t head[4], tail[4];
  storeU32LE(head, leading);
  storeU32LE(tail, trailing);
  return std::string(reinterpret_cast<char*>(head), 4) + record + std::string(reinterpret_cast<char*>(tail), 4);
}

const BadFrameCase kBadFrames[] = {
    {"record that does not deserialise",
     [](const std::string& good) {
       std::string record = good.substr(4, good.size() - 8);
       // Offset 12 follows the id of 8 bytes and the time of 4, and holds the low byte of the
       // machine's length. It becomes 127, more than is left of this record.
       record[12] = '\x7f';  // the machine's length now runs past the record
       return withLengths(static_cast<std::uint32_t>(record.size()), record, static_cast<std::uint32_t>(record.size()));
     }},
    {"leading length differs from the trailing one",
     [](const std::string& good) {
       const std::string record = good.substr(4, good.size() - 8);
       // The trailing length leads to the right start, and there the walk meets a number one
       // higher.
       return withLengths(static_cast<std::uint32_t>(record.size()) + 1, record,
                          static_cast<std::uint32_t>(record.size()));
     }},
    {"record shorter than its lengths say, lengths agree",
     [](const std::string& good) {
       // Nine instead of eight also drops the record's last byte, so the lengths agree but the
       // last counter value is cut short.
       const std::string record = good.substr(4, good.size() - 9);
       return withLengths(static_cast<std::uint32_t>(record.size()), record, static_cast<std::uint32_t>(record.size()));
     }},
};

TEST_F(AlertFileTest, BadFrameEndsTheWalkAfterTheNewerOnes) {
  for (const auto& c : kBadFrames) {
    // Alert 1 is whole but lies before the bad frame, where the walk no longer gets.
    writeFile(file(), frameOf(alert(1)) + c.make(frameOf(alert(2))) + frameOf(alert(3)) + frameOf(alert(4)));
    Walk w = walk(file());
    EXPECT_EQ(w.ids, (std::vector<std::uint64_t>{1004, 1003})) << c.name;
    EXPECT_EQ(w.end, AlertWalkEnd::badFrame) << c.name;
  }
}

TEST_F(AlertFileTest, LengthsThatDoNotFitReadNothing) {
  // 0xFFFFFFF8 plus the 8 bytes of the lengths is 0 in 32 bits, so a check in that width would let
  // it pass. 1000 is more than the file holds, and 0 is less than the smallest record.
  const std::uint32_t lengths[] = {0xFFFFFFFFu, 0xFFFFFFF8u, 1000, 0};
  for (std::uint32_t length : lengths) {
    std::uint8_t tail[4];
    storeU32LE(tail, length);
    writeFile(file(), frameOf(alert(1)) + std::string(reinterpret_cast<char*>(tail), 4));
    Walk w = walk(file());
    EXPECT_EQ(w.count, 0) << length;
    EXPECT_EQ(w.end, AlertWalkEnd::badFrame) << length;
  }
  // Three bytes cannot even hold one length.
  writeFile(file(), "abc");
  EXPECT_EQ(walk(file()).end, AlertWalkEnd::badFrame);
}

TEST_F(AlertFileTest, DeletingStartsAFreshFile) {
  ASSERT_EQ(appendAlert(file(), alert(1)), 0);
  ASSERT_EQ(appendAlert(file(), alert(2)), 0);
  std::filesystem::remove(file());
  ASSERT_EQ(appendAlert(file(), alert(3)), 0);
  // The path is opened anew for each appendAlert, so the file starts again with this frame alone.
  EXPECT_EQ(readFile(file()), frameOf(alert(3)));
  EXPECT_EQ(walk(file()).ids, (std::vector<std::uint64_t>{1003}));
}

TEST_F(AlertFileTest, WriterRefusalsLeaveTheFileAlone) {
  AlertMessage tooLong = alert(1);
  tooLong.description.assign(AlertMessage::kMaxTextLength + 1, 'x');
  // -1 tells that the alert cannot be encoded. That is found out before the file is created; -2
  // below means that the file could not be opened or was not open.
  EXPECT_EQ(appendAlert(file(), tooLong), -1);
  EXPECT_FALSE(std::filesystem::exists(file()));

  AlertFileWriter closed;
  EXPECT_EQ(closed.append(alert(1)), -2);
  EXPECT_EQ(appendAlert(dir_.path() / "missing" / kAlertFileName, alert(1)), -2);

  // A link planted where the file belongs is not followed.
  const auto target = dir_.path() / "elsewhere";
  writeFile(target, "");
  std::filesystem::create_symlink(target, file());
  AlertFileWriter writer;
  EXPECT_FALSE(writer.open(file()).isOk());
  EXPECT_EQ(appendAlert(file(), alert(1)), -2);
  EXPECT_EQ(readFile(target), "");
}

TEST_F(AlertFileTest, WriterCutsAFrameTornByAKillBeforeItAppends) {
  const std::string older = frameOf(alert(1)) + frameOf(alert(2));
  const std::string torn = frameOf(alert(3));
  // The cuts fall inside the leading length, right after it, five bytes into the record and one
  // byte before the end.
  for (const std::size_t kept : {std::size_t{1}, std::size_t{4}, std::size_t{9}, torn.size() - 1}) {
    writeFile(file(), older + torn.substr(0, kept));
    ASSERT_EQ(appendAlert(file(), alert(4)), 0) << kept;
    EXPECT_EQ(readFile(file()), older + frameOf(alert(4))) << kept;
    EXPECT_EQ(walk(file()).ids, (std::vector<std::uint64_t>{1004, 1002, 1001})) << kept;
  }
}

TEST_F(AlertFileTest, WriterLeavesDamageThatIsNoTornAppend) {
  // A damaged frame inside the file is no torn append: cutting there would lose the alerts after it.
  const std::string damaged = frameOf(alert(1)) + kBadFrames[1].make(frameOf(alert(2))) + "xy";
  // The second bad frame has differing lengths. Everything stays, the stray "xy" included, and the
  // new frame goes behind it.
  writeFile(file(), damaged);
  ASSERT_EQ(appendAlert(file(), alert(3)), 0);
  EXPECT_EQ(readFile(file()), damaged + frameOf(alert(3)));

  // Nor is a first length no record comes near: the whole frames after it stay.
  const std::string torn = frameOf(alert(5));
  // The file also ends in a torn frame of 9 bytes, but that stays as well, since the bad first
  // length hides where the whole frames end.
  const std::string garbled = withLengths(0xFFFFFF00u, "", 0) + frameOf(alert(4)) + torn.substr(0, 9);
  writeFile(file(), garbled);
  ASSERT_EQ(appendAlert(file(), alert(6)), 0);
  EXPECT_EQ(readFile(file()), garbled + frameOf(alert(6)));
}

TEST_F(AlertFileTest, FifoInThePlaceOfTheFileIsRefusedWithoutBlocking) {
  // Opening a FIFO that has no other end can block for good, so a wrong way of opening would hang
  // this test and not just fail it.
  ASSERT_EQ(::mkfifo(file().c_str(), 0644), 0);
  AlertFileWriter writer;
  EXPECT_FALSE(writer.open(file()).isOk());
  EXPECT_EQ(appendAlert(file(), alert(1)), -2);
  EXPECT_EQ(readAlertsBackward(file(), 0, [](AlertMessage&) { return true; }), -1);
}

}  // namespace
