/*
 * Turns delivery settings into a record of a profile file and back. The base class handles the
 * lines common to the kinds and then calls loadTexts or saveTexts for the kind's own, so both
 * directions must keep the same order. Reading takes two steps: makeDeliverySystem builds the
 * object from the tag line, and load continues with the line after it.
 */
#include "Pellora/delivery_system.h"

#include "Pellora/profile_stream.h"

int DeliverySystem::load(ProfileReader& in) {
  if (!in.readLine(&name)) return -1;
  std::int32_t limits[2] = {};
  // Each group of numbers is read into a local array first, so a group that fails leaves its
  // fields as they were.
  if (!in.readInt32s(limits, 2)) return -1;
  maxMessageLength = limits[0];
  minWaitSec = limits[1];
  std::int32_t flags[4] = {};
  if (!in.readInt32s(flags, 4)) return -1;
  includeComments = flags[0] != 0;
  includeAnalyzerTitles = flags[1] != 0;
  includeAlertDescription = flags[2] != 0;
  includeCounterNames = flags[3] != 0;
  return loadTexts(in);
}

int DeliverySystem::save(ProfileWriter& out) const {
  out.line(typeTag());
  // The name is written without the "-" substitution, matching load, which reads it with a plain
  // readLine.
  out.textLine(name);
  out.numbers({maxMessageLength, minWaitSec});
  out.numbers({includeComments, includeAnalyzerTitles, includeAlertDescription, includeCounterNames});
  saveTexts(out);
  return out.ok() ? 0 : -1;
}

bool DeliverySystem::readText(ProfileReader& in, std::string* text) {
  if (!in.readLine(text)) return false;
  if (*text == "-") text->clear();
  return true;
}

void DeliverySystem::writeText(ProfileWriter& out, const std::string& text) {
  out.textLine(text.empty() ? "-" : text);
}

int MailDeliverySystem::loadTexts(ProfileReader& in) {
  // The first failure ends the chain, so the texts after it keep their values.
  if (!readText(in, &mailTo) || !readText(in, &mailFrom) || !readText(in, &mailServer)) return -1;
  return 0;
}

void MailDeliverySystem::saveTexts(ProfileWriter& out) const {
  writeText(out, mailTo);
  writeText(out, mailFrom);
  writeText(out, mailServer);
}

int NetSendDeliverySystem::loadTexts(ProfileReader& in) {
  return readText(in, &destination) ? 0 : -1;
}

void NetSendDeliverySystem::saveTexts(ProfileWriter& out) const {
  writeText(out, destination);
}

int ShellDeliverySystem::loadTexts(ProfileReader& in) {
  return readText(in, &executablePath) ? 0 : -1;
}

void ShellDeliverySystem::saveTexts(ProfileWriter& out) const {
  writeText(out, executablePath);
}

std::unique_ptr<DeliverySystem> makeDeliverySystem(std::string_view tag) {
  if (tag == MailDeliverySystem::kTag) return std::make_unique<MailDeliverySystem>();
  if (tag == NetSendDeliverySystem::kTag) return std::make_unique<NetSendDeliverySystem>();
  if (tag == ShellDeliverySystem::kTag) return std::make_unique<ShellDeliverySystem>();
  return nullptr;
}
