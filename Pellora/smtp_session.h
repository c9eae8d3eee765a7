// The SMTP dialogue of one mail notification: greeting, HELO with this machine's address, MAIL FROM, RCPT TO, DATA
// and the message, without authentication or encryption, closed without QUIT once the message is taken. Each
// connect, send and reply has a time limit; replies are read as whole lines, so a reply split over several
// receives or spread over several lines ("250-...") is taken as the server meant it. Every failed step is written
// as one line to the log stream with the server's answer, since nobody else will ever see it.
// Runs on the mail thread; one call shares nothing with any other.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

struct SmtpMessage {
  std::string mailTo;
  std::string mailFrom;
  std::string mailServer;  // a host name (it begins with a letter) or a dotted IPv4 address
  std::string text;        // the notification text, lines ended by single line feeds
};

// Conducts the whole dialogue with the server on `port`. Returns 0 when the server took the message; -1 when an
// address or the server is empty or holds a control character (nothing is sent), the server cannot be resolved or
// reached, a time limit passes, the connection breaks or a reply has another code; each failure is one line on
// `log`. The caller's process never sees SIGPIPE from it.
int sendSmtpMessage(const SmtpMessage& message, std::uint16_t port, std::chrono::milliseconds timeLimit,
                    std::ostream& log);

// What follows the server's 354: the header lines "From: Tevrana", "To: Administrator", "Subject: Alert", an empty
// line, the text with each line feed sent as CR LF, every bare CR left out, lines longer than SMTP allows wrapped
// at 998 characters, a "." doubled at the start of every line that begins with one, then a line end and the line
// holding only ".".
std::string smtpMessageData(std::string_view text);

// True for text that may go into an SMTP command line: not empty and no CR, LF or other control character.
bool isSafeSmtpArgument(std::string_view text);
