// Search over the whole shipped bank through the study service, as a learner's request reaches
// it past the transport: the text decoded and checked, the store's index searched, every hit
// placed and the answer written. Prints the median, 90th percentile and slowest time per request
// in milliseconds over every query of the list, several rounds.
//
//   bench_study_search DATABASE [ROUNDS]     DATABASE: a SQLite file path or a postgresql:// URI
#include "account/Passwords.h"
#include "clock/Clock.h"
#include "store/Store.h"
#include "study/StudyService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deployment/DeploymentDefaults.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using namespace kestrova::services;
using nlohmann::json;

namespace {

std::string encoded(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
        else
            out += std::string("%") + kHex[c >> 4] + kHex[c & 15];
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_study_search DATABASE [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::string error;
    auto store = openStore(argv[1], 4, error);
    if (!store) {
        std::fprintf(stderr, "bench_study_search: %s\n", error.c_str());
        return 1;
    }

    BankReplacement bank;
    for (const char* file : {"subject1.json", "subject4.json"}) {
        std::ifstream in(std::string(KESTROVA_SHIPPED_BANK_DIR) + "/" + file);
        const json document = json::parse(in);
        bank.sources.push_back({document["subject"].get<std::string>(), "bench"});
        for (const json& entry : document["questions"]) {
            Question q;
            q.index = entry["index"].get<int>();
            q.subject = document["subject"].get<std::string>();
            q.text = entry["question"].get<std::string>();
            const auto options = entry["options"].get<std::vector<std::string>>();
            for (std::size_t i = 0; i < 4 && i < options.size(); ++i)
                q.options[i] = options[i];
            q.answer = entry["answer"].get<std::string>();
            q.explanation = entry["explanation"].get<std::string>();
            q.topic = entry["topic"].get<std::string>();
            bank.questions.push_back(q);
        }
    }
    store->replaceBank(bank, 1);
    store->addUser({"bench", "h", "", "", "", false});
    const auto user = store->findUser("bench");
    const std::string token = "0123456789abcdef0123456789abcdef";
    store->createSession(tokenDigest(token), user->id, systemClock().now(), systemClock().now() + 3'600'000);

    StudyService service(*store, systemClock());
    const std::vector<std::string> queries = {
        "安全带", "高速公路", "驾驶证", "实习期",  "酒后驾驶",         "带",   "车",
        "ABS",    "50%",      "NEAR(",  "'; DROP", "不存在的词语组合", "应当", "机动车"};
    std::vector<double> times;
    std::vector<std::vector<double>> perQuery(queries.size());
    std::size_t results = 0;
    // Round -1 warms up: the service's copy of the bank and the prepared statements.
    for (int round = -1; round < rounds; ++round) {
        std::size_t which = 0;
        for (const std::string& text : queries) {
            ++which;
            Request request;
            request.method = "GET";
            request.host = std::string(kestrova::deployment::stack::kAccountHost);
            request.path = "/study/search";
            request.query = "q=" + encoded(text);
            request.target = request.path + "?" + request.query;
            request.headers.push_back({"Cookie", "KestrovaSession=" + token});
            const auto start = std::chrono::steady_clock::now();
            const Response response = service.handle(request);
            const auto took = std::chrono::steady_clock::now() - start;
            if (response.status != 200) {
                std::fprintf(stderr, "bench_study_search: %s answered %d\n", text.c_str(), response.status);
                return 1;
            }
            if (round < 0)
                continue;
            if (round == 0)
                results += json::parse(response.body)["results"].size();
            times.push_back(std::chrono::duration<double, std::milli>(took).count());
            perQuery[which - 1].push_back(times.back());
        }
    }
    // Each query's median on standard error, to see which are slow.
    for (std::size_t i = 0; i < queries.size(); ++i) {
        std::sort(perQuery[i].begin(), perQuery[i].end());
        std::fprintf(stderr, "%-24s %.2f ms\n", queries[i].c_str(), perQuery[i][perQuery[i].size() / 2]);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.2f %.2f %.2f %zu %zu\n", times[times.size() / 2], times[times.size() * 9 / 10],
                times.back(), times.size(), results);
    return 0;
}
