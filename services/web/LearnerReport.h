// What the instructors' pages show of a learner: per subject the questions done, the accuracy,
// the exams sat, the readiness estimate and the weakest chapters; in detail also every chapter
// and every exam. Read from the store's records and the bank; nothing here writes.
#pragma once

#include "WebBank.h"
#include "store/Store.h"

#include <nlohmann/json.hpp>
#include <string>

namespace kestrova::services {

// The learner's report as JSON (the shape web/API.md gives); detail adds the chapters, the exam
// list and the chapters whose practice would raise the pass chance most.
nlohmann::json learnerReport(Store& store, const WebBank& bank, const LearnerActivity& learner, bool detail);

// The reports (without detail) as CSV: UTF-8 with a byte-order mark, a header row in Chinese,
// one row per learner. Texts are quoted where they need it and never start a formula.
std::string learnersCsv(const nlohmann::json& reports);

} // namespace kestrova::services
