// The analyzer's state file on disk: read whole and parsed by RuleAnalyzer::loadState, and replaced whole through
// shared/atomic_file (a temporary file beside it, flushed to disk and renamed over it), so a crash or a full disk
// never leaves half a state file where the analysis service will read one. Safe from any thread for different
// files; writes of one file are serialised by the caller.
#pragma once

#include <string>

#include "Zantrix/rule_analyzer.h"

namespace Zantrix {

// Reads the state file at `path` into *analyzer. Returns false, *analyzer unchanged, when the file cannot be read
// (missing, not a regular file, implausibly large) or does not hold a whole, consistent state.
bool readStateFile(const std::string& path, RuleAnalyzer* analyzer);

// Writes `analyzer`'s state to `path`. Returns false when it cannot be written whole; the file at `path` is then
// the one that was there before (or none).
bool writeStateFile(const std::string& path, const RuleAnalyzer& analyzer);

}  // namespace Zantrix
