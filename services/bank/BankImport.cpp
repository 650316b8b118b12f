/*
 * Turns the bank's JSON files into one BankReplacement and moves it between files and the store.
 * prepareBank reads each file and checks every question through readQuestion and stringField,
 * which report faults through an Entry naming file, position and index. It renders each distinct
 * picture once and gives each subject a SHA-256 digest over its file's bytes plus its pictures'
 * sources. importBank and syncBank both hand the prepared result to one replaceBank call; syncBank
 * first compares every digest with the stored one. exportBank writes the stored questions and
 * picture sources back in the same layout, subject by subject in subjectRanges order.
 */
#include "BankImport.h"

#include "BankService.h"
#include "ClipRender.h"
#include "SvgRender.h"
#include "http/Pages.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sodium.h>
#include <sstream>
#include <text/TextOps.h>

namespace kestrova::services {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Gives the whole file as bytes, or nullopt when it cannot be opened or a read goes bad. Binary
// mode keeps the bytes as they are, so the digest sees exactly what is on disk.
std::optional<std::string> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

// SHA-256 of the bytes as 64 lowercase hex characters. The buffer holds two characters per digest
// byte plus the terminating zero that sodium_bin2hex writes.
std::string hexSha256(std::string_view bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// "<folder>/<name>.svg" (a still drawing, served as PNG) or "<folder>/<name>.clip" (an animation,
// served as SWF), of letters, digits, "-" and "_". The client takes a picture for a flash clip
// exactly when the fourth dot-separated piece of the served address is "swf": a clip's address must
// read so (its name holds no dots), a still's never (its name may hold dots, as sizes like "3.5").
bool validPictureName(std::string_view name)
{
    // Checks one side of the slash. It must not be empty, must not start with '-', '_' or '.', and
    // must hold no "..". Its characters must be ASCII letters, digits, '-' or '_', plus '.' when
    // dots is set. For example, "limit3.5t" passes with dots, while ".x" and "a..b" fail either
    // way.
    const auto part = [](std::string_view text, bool dots) {
        if (text.empty() || text.front() == '-' || text.front() == '_' || text.front() == '.' ||
            text.find("..") != std::string_view::npos)
            return false;
        return std::all_of(text.begin(), text.end(), [dots](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_' || (dots && c == '.');
        });
    };
    // A name that ends in neither suffix is refused here.
    const bool clip = isClipPicture(name);
    if (!clip && !name.ends_with(kStillSuffix))
        return false;
    // For example, "signs/stop.svg" gives the stem "signs/stop", the folder "signs" and the name
    // "stop".
    const std::string_view stem = name.substr(0, name.size() - (clip ? kClipSuffix : kStillSuffix).size());
    // find takes the first slash, so any second slash lands in the name part and fails its
    // character check.
    const std::size_t slash = stem.find('/');
    // Only a still's name may hold dots (!clip). A clip's name may not, so nothing can push its
    // "swf" out of the fourth piece.
    if (slash == std::string_view::npos || !part(stem.substr(0, slash), false) ||
        !part(stem.substr(slash + 1), !clip))
        return false;
    // The rule is checked on the real served address, split at every dot. A still whose dotted
    // name would make the fourth piece read "swf" is refused, and so is a clip whose address does
    // not read so.
    const auto pieces = text::splitText(BankService::pictureUrl(name), ".");
    const bool servedAsClip = pieces.size() >= 4 && pieces[3] == "swf";
    return servedAsClip == clip;
}

// Why a text cannot go into the bank, or empty. The client splits answers at double quotes and
// stops at a zero byte, and reads GBK only.
std::string textFault(const std::string& text)
{
    if (!isValidUtf8(text))
        return "is not valid UTF-8";
    if (text.find('"') != std::string::npos)
        return "contains a double quote (use 「」 or “” instead)";
    // Refuses bytes below 0x20 and DEL. The bytes of multibyte UTF-8 characters are 0x80 or
    // higher, so they pass this loop.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "contains a control character (line break, tab or the like)";
    // Only whether the conversion succeeds is used here; the GBK bytes are produced again when a
    // question is served.
    if (!utf8ToGbk(text))
        return "contains a character that GBK does not have";
    return {};
}

// Says where a fault lies. Called with a fault, it gives a message such as "subject1.json:
// question 12 (index 40): index is used by an earlier question too". The index part appears only
// once the question's index is known.
struct Entry
{
    std::string file;
    std::size_t position; // 1-based within the file's list
    std::optional<int> index;

    std::string operator()(std::string_view fault) const
    {
        std::string where = file + ": question " + std::to_string(position);
        if (index)
            where += " (index " + std::to_string(*index) + ")";
        return where + ": " + std::string(fault);
    }
};

// Reads a text field into out and checks it with textFault. It returns a message, or nullopt when
// the field is fine, or when it is absent and not required; an absent optional field leaves out
// untouched.
std::optional<std::string> stringField(const json& object, const char* key, const Entry& entry,
                                       std::string& out, bool required = true)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        if (!required)
            return std::nullopt;
        return entry(std::string("has no \"") + key + "\"");
    }
    if (!found->is_string())
        return entry(std::string("\"") + key + "\" is not a text");
    out = found->get<std::string>();
    if (const std::string fault = textFault(out); !fault.empty())
        return entry(std::string("\"") + key + "\" " + fault);
    return std::nullopt;
}

// Checks one question; its fields go into out. An error message or nullopt.
std::optional<std::string> readQuestion(const json& item, const SubjectRange& range, const Entry& entryIn,
                                        Question& out)
{
    // Takes a copy, so the index can be added to later messages without changing the caller's
    // entry.
    Entry entry = entryIn;
    if (!item.is_object())
        return entry("is not an object");
    const auto index = item.find("index");
    // A number with a fraction, such as 3.0 or 3.5, or a quoted "3", is refused here.
    if (index == item.end() || !index->is_number_integer())
        return entry("has no whole-number \"index\"");
    out.index = index->get<int>();
    entry.index = out.index;
    // The range is checked before any other field. For example, index 1600 in a 科目一 file fails
    // against 1 to 974 whatever else the entry holds.
    if (out.index < range.first || out.index > range.last)
        return entry("index is outside " + std::string(range.subject) + "'s range " +
                     std::to_string(range.first) + " to " + std::to_string(range.last));
    out.subject = std::string(range.subject);

    if (auto error = stringField(item, "question", entry, out.text))
        return error;
    if (out.text.empty())
        return entry("\"question\" is empty");

    const auto options = item.find("options");
    // The list must have exactly four entries, stored into options[0] to options[3], and each is
    // checked like any other text.
    if (options == item.end() || !options->is_array() || options->size() != 4)
        return entry("\"options\" is not a list of four texts");
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*options)[i].is_string())
            return entry("option " + std::to_string(i + 1) + " is not a text");
        out.options[i] = (*options)[i].get<std::string>();
        if (const std::string fault = textFault(out.options[i]); !fault.empty())
            return entry("option " + std::to_string(i + 1) + " " + fault);
    }

    if (auto error = stringField(item, "answer", entry, out.answer))
        return error;
    // The answer must be one to four of the digits 1 to 4, for example "3" or "124".
    if (out.answer.empty() || out.answer.size() > 4 ||
        !std::all_of(out.answer.begin(), out.answer.end(), [](char c) { return c >= '1' && c <= '4'; }))
        return entry("answer \"" + out.answer + "\" is not made of the digits 1 to 4");
    // The digits must be strictly ascending (sorted, with no equal neighbours), so "21" and "113"
    // are refused and each set of correct options has just one spelling.
    if (!std::is_sorted(out.answer.begin(), out.answer.end()) ||
        std::adjacent_find(out.answer.begin(), out.answer.end()) != out.answer.end())
        return entry("answer \"" + out.answer + "\" does not list its digits once each in ascending order");

    // Four empty options make a true/false question, whose answer can only be "1" or "2". A mix of
    // empty and filled options is refused. For example, four empty options with the answer "3"
    // fail.
    const auto emptyOptions =
        std::count_if(out.options.begin(), out.options.end(), [](const auto& o) { return o.empty(); });
    if (emptyOptions == 4) {
        if (out.answer != "1" && out.answer != "2")
            return entry("a true/false question (four empty options) must have the answer 1 or 2, not \"" +
                         out.answer + "\"");
    } else if (emptyOptions != 0) {
        return entry("options must be all four filled (a choice question) or all four empty (true/false)");
    }

    // "picture" must be present, but an empty text means the question has no picture.
    if (auto error = stringField(item, "picture", entry, out.picture))
        return error;
    if (!out.picture.empty() && !validPictureName(out.picture))
        return entry(
            "picture \"" + out.picture +
            "\" is not of the form <folder>/<name>.svg or <folder>/<name>.clip (letters, digits, - and _; "
            "dots only in the name of a drawing, and not so that its address reads as a clip)");

    if (auto error = stringField(item, "explanation", entry, out.explanation))
        return error;
    if (out.explanation.empty())
        return entry("\"explanation\" is empty");
    // "topic" alone may be missing, and an empty topic is accepted as well.
    if (auto error = stringField(item, "topic", entry, out.topic, false))
        return error;
    return std::nullopt;
}

} // namespace

// A function-local static, built once on the first call. The string_views point at literals, so
// they stay valid for every caller. prepareBank matches each file's subject against it, and
// syncBank and exportBank take file names and order from it.
const std::vector<SubjectRange>& subjectRanges()
{
    static const std::vector<SubjectRange> ranges = {
        {"科目一", "subject1.json", 1, 974},
        {"科目四", "subject4.json", 1536, 1773},
    };
    return ranges;
}

std::variant<BankReplacement, std::string> prepareBank(const std::vector<fs::path>& files,
                                                       const fs::path& picturesDir)
{
    // Returns an error only when sodium_init fails (a negative result), since the digests below
    // need the library.
    if (sodium_init() < 0)
        return std::string("cannot start libsodium");
    if (files.empty())
        return std::string("no bank file given");
    BankReplacement replacement;
    // Keyed by picture name, so a picture used by many questions, or by both files, is read and
    // rendered once. Being a std::map, it also hands the pictures out in name order.
    std::map<std::string, Picture> pictures; // by name
    // Each subject may come from one file only; a second file for it fails the whole preparation.
    std::set<std::string> subjectsSeen;

    for (const fs::path& path : files) {
        const std::string file = path.filename().string();
        const auto bytes = readFile(path);
        if (!bytes)
            return path.string() + ": cannot read the file";
        json document;
        try {
            // json::parse throws on malformed input; the message is turned into this file's error
            // text.
            document = json::parse(*bytes);
        } catch (const json::parse_error& error) {
            return file + ": not valid JSON (" + error.what() + ")";
        }
        if (!document.is_object())
            return file + ": the file must hold one object with \"subject\" and \"questions\"";
        const auto subject = document.find("subject");
        if (subject == document.end() || !subject->is_string())
            return file + ": has no \"subject\" text";
        const std::string subjectText = subject->get<std::string>();
        const auto range = std::find_if(subjectRanges().begin(), subjectRanges().end(),
                                        [&](const SubjectRange& r) { return r.subject == subjectText; });
        if (range == subjectRanges().end())
            return file + ": subject \"" + subjectText + "\" is neither 科目一 nor 科目四";
        if (!subjectsSeen.insert(subjectText).second)
            return file + ": subject " + subjectText + " is given by two files";
        const auto list = document.find("questions");
        if (list == document.end() || !list->is_array())
            return file + ": has no \"questions\" list";

        std::set<int> indexes;
        // The digest input starts with the file's raw bytes, so any change to the file, even in
        // spacing, counts as a changed bank.
        std::string digestInput = *bytes;
        // Lists the pictures this file uses, including those first rendered for another file, so
        // each file's digest covers all of its own pictures.
        std::set<std::string> filePictures;
        for (std::size_t i = 0; i < list->size(); ++i) {
            Question question;
            const Entry entry{file, i + 1, std::nullopt};
            // The first bad question ends the whole preparation, and nothing has touched the store
            // yet.
            if (auto error = readQuestion((*list)[i], *range, entry, question))
                return *error;
            // Indexes must be unique within a file. The two subjects' ranges do not overlap, so
            // indexes are unique across files too.
            if (!indexes.insert(question.index).second)
                return Entry{file, i + 1, question.index}("index is used by an earlier question too");
            if (!question.picture.empty() && !pictures.contains(question.picture)) {
                // The picture name is joined to picturesDir as a relative path; validPictureName
                // has already limited it to "<folder>/<name>".
                const auto source = readFile(picturesDir / question.picture);
                if (!source)
                    return Entry{file, i + 1, question.index}(
                        "picture file " + (picturesDir / question.picture).string() + " cannot be read");
                std::string renderError;
                // Drawings become PNG pictures, clip descriptions flash files.
                auto rendered = isClipPicture(question.picture)
                                    ? renderClipToSwf(*source, renderError)
                                    : renderSvgToPng(*source, kPictureWidth, kPictureHeight, renderError);
                if (!rendered)
                    return Entry{file, i + 1, question.index}("picture " + question.picture +
                                                              " does not render: " + renderError);
                // Keeps the source, which the digest and the export use, beside the rendered
                // bytes.
                pictures.emplace(question.picture, Picture{question.picture, *source, std::move(*rendered)});
            }
            if (!question.picture.empty())
                filePictures.insert(question.picture);
            replacement.questions.push_back(std::move(question));
        }
        // The digest covers the pictures too, so a redrawn picture counts as a changed bank.
        for (const std::string& name : filePictures)
            digestInput += "\n" + name + "\n" + pictures.at(name).svg;
        // One digest per subject. filePictures is a set, so each picture is appended once, in name
        // order. syncBank compares these digests with store.bankDigest.
        replacement.sources.push_back({subjectText, hexSha256(digestInput)});
    }
    for (auto& [name, picture] : pictures)
        replacement.pictures.push_back(std::move(picture));
    return replacement;
}

std::string importBank(Store& store, const Clock& clock, const std::vector<fs::path>& files,
                       const fs::path& picturesDir, BankSummary* summary)
{
    // Nothing is written unless every file passes; the store then receives the whole replacement
    // in one call.
    auto prepared = prepareBank(files, picturesDir);
    if (auto* error = std::get_if<std::string>(&prepared))
        return *error;
    auto& replacement = std::get<BankReplacement>(prepared);
    try {
        store.replaceBank(replacement, clock.now());
    } catch (const StoreError& error) {
        return std::string("the database refused the bank, nothing was changed: ") + error.what();
    }
    // summary is filled only on success. The question and picture counts are assigned over all
    // files, and the subjects are appended in file order.
    if (summary) {
        summary->questions = static_cast<int>(replacement.questions.size());
        summary->pictures = static_cast<int>(replacement.pictures.size());
        for (const auto& source : replacement.sources)
            summary->subjects.push_back(source.subject);
    }
    return {};
}

std::string syncBank(Store& store, const Clock& clock, const fs::path& bankDir)
{
    std::vector<fs::path> files;
    // Only the file names listed in subjectRanges are looked for. A missing file is skipped, so
    // the directory may hold one subject only. With the error_code, a path that cannot be examined
    // counts as no file instead of throwing.
    for (const auto& range : subjectRanges()) {
        std::error_code ec;
        if (fs::is_regular_file(bankDir / range.fileName, ec))
            files.push_back(bankDir / range.fileName);
    }
    if (files.empty())
        return "no bank files in " + bankDir.string() + "; the bank in the database stays as it is";
    auto prepared = prepareBank(files, bankDir / "pictures");
    if (auto* error = std::get_if<std::string>(&prepared))
        return "the bank files were not imported, the bank in the database stays as it is: " + *error;
    auto& replacement = std::get<BankReplacement>(prepared);
    // Every present subject's digest must match. A subject whose file is absent is not compared,
    // so it alone never triggers an import.
    const bool unchanged =
        std::all_of(replacement.sources.begin(), replacement.sources.end(),
                    [&](const auto& source) { return store.bankDigest(source.subject) == source.digest; });
    if (unchanged)
        return "the bank in the database matches " + bankDir.string();
    store.replaceBank(replacement, clock.now());
    return "imported " + std::to_string(replacement.questions.size()) + " questions and " +
           std::to_string(replacement.pictures.size()) + " pictures from " + bankDir.string();
}

// Writes each subject that has stored questions to its file name from subjectRanges. It also
// writes the pictures' sources, not their rendered bytes, under pictures/, so prepareBank can read
// everything back. A subject without questions gets no file. summary counts are added to, not
// reset.
std::string exportBank(Store& store, const fs::path& outDir, BankSummary* summary)
{
    std::error_code ec;
    fs::create_directories(outDir / "pictures", ec);
    if (ec)
        return "cannot create " + (outDir / "pictures").string() + ": " + ec.message();
    std::set<std::string> pictureNames;
    for (const auto& range : subjectRanges()) {
        const auto questions = store.questions(range.subject);
        if (questions.empty())
            continue;
        json list = json::array();
        for (const Question& q : questions) {
            // Every field is written, including an empty picture or topic, and import accepts both
            // as empty texts.
            json item = {{"index", q.index},
                         {"question", q.text},
                         {"options", {q.options[0], q.options[1], q.options[2], q.options[3]}},
                         {"answer", q.answer},
                         {"picture", q.picture},
                         {"explanation", q.explanation},
                         {"topic", q.topic}};
            list.push_back(std::move(item));
            if (!q.picture.empty())
                pictureNames.insert(q.picture);
        }
        const json document = {{"subject", std::string(range.subject)}, {"questions", std::move(list)}};
        std::ofstream out(outDir / range.fileName, std::ios::binary | std::ios::trunc);
        out << document.dump(2, ' ', false) << "\n";
        // The stream state is checked after writing, so both a failed open and a failed write end
        // here.
        if (!out)
            return "cannot write " + (outDir / range.fileName).string();
        if (summary) {
            summary->questions += static_cast<int>(questions.size());
            summary->subjects.emplace_back(range.subject);
        }
    }
    // Pictures are written after all subject files, once each, from the names collected across
    // both subjects.
    for (const std::string& name : pictureNames) {
        const auto picture = store.picture(name);
        if (!picture)
            return "picture " + name + " is missing from the database";
        const fs::path target = outDir / "pictures" / name;
        // The folder part of the name becomes a subdirectory. If creating it fails, the open below
        // fails too and that is what gets reported.
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << picture->svg;
        if (!out)
            return "cannot write " + target.string();
        if (summary)
            ++summary->pictures;
    }
    return {};
}

} // namespace kestrova::services
