/*
 * Measures decoding of a large law search answer and the first display of a page with many
 * knowledge cards. The decode benchmark averages repeated rounds and divides them by a plain parse
 * of the same body; the page benchmark expresses one build, show and event pass as a share of a 16
 * ms frame. Both overwrite their figure in each iteration, so the counters report the last one.
 * Widgets need the QApplication that main creates first.
 */
#include "LawKnowledge/ControlledLawKnowledgeView.h"
#include "LawKnowledge/ControlledLawRetrieval.h"
#include "Transport/FirmAPIClient.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using namespace varnel;
using json = nlohmann::json;

namespace {

// Appends piece count times; a count of zero or less gives an empty string.
std::string repeated(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Eight candidates with long article texts: the largest answer a search can bring.
std::string eightLongCandidates()
{
    json items = json::array();
    // The loop bound, count, max_results and the limit given to
    // ControlledLawSearchParameters::make are all 8 and have to change together.
    for (int i = 0; i < 8; ++i) {
        // The repeated sentence has 23 characters of 3 bytes each in UTF-8, so 200 copies make
        // 13800 bytes per article and about 110 kB for all eight. The article link is built from
        // the articleHost constant, so it follows a change there.
        items.push_back({ { "law_name", "中华人民共和国民法典" },
                          { "article", "第" + std::to_string(i + 1) + "条" },
                          { "content", repeated("格式条款是当事人为了重复使用而预先拟定的条款。", 200) },
                          { "status", "现行有效" },
                          { "effect_level_1", "法律" },
                          { "effect_level_2", "" },
                          { "jurisdiction", "全国" },
                          { "effective_date", "2021-01-01" },
                          { "source", "yuandian-open-platform" },
                          { "source_url", "https://" + ControlledLawCandidate::articleHost + "/a/" + std::to_string(i) },
                          { "record_sha256", std::string(64, 'a') } });
    }
    return json { { "source", "yuandian-open-platform" }, { "items", items },        { "count", 8 },
                  { "max_results", 8 },                 { "cache_policy", "disabled" }, { "verification_required", true },
                  { "response_sha256", std::string(64, 'c') } }
        .dump();
}

// unused
template <typename Work>
double seconds(Work work, int rounds)
{
    // One clock reading spans all rounds, which keeps timer overhead out of short work. The result
    // is the mean in seconds; rounds is the divisor and must be positive.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

// Decoding and checking a result, as a ratio to a plain parse of the same bytes.
void BM_ResultDecodeAgainstPlainParse(benchmark::State &state)
{
    const std::string body = eightLongCandidates();
    const auto parameters = ControlledLawSearchParameters::make("格式条款提示义务", 8, {}, {});
    double ratio = 0;
    for (auto _ : state) {
        const double checked = seconds(
            [&] {
                auto result = FirmAPIClient::decodeBody(body, [](const json &j) { return ControlledLawSearchResult::fromJSON(j); });
                // Validation compares the result with the parameters of the search, so its cost
                // belongs to the checked time along with decoding.
                result.validate(parameters);
                benchmark::DoNotOptimize(result);
            },
            20);
        const double plain = seconds([&] { benchmark::DoNotOptimize(json::parse(body)); }, 20);
        // Each side is already a mean of 20 rounds, so 0.9 ms against 0.3 ms reads as 3.
        ratio = checked / plain;
    }
    state.counters["bytes"] = double(body.size());
    state.counters["ratio_to_plain_parse"] = ratio;
}
BENCHMARK(BM_ResultDecodeAgainstPlainParse)->Iterations(20);

// Building and first laying out the page with 200 knowledge cards, as a fraction of one 16 ms frame.
void BM_PageWith200CardsPerFrame(benchmark::State &state)
{
    std::vector<FirmRecord> records;
    for (int i = 0; i < 200; ++i) {
        FirmRecord record;
        record.id = "k" + std::to_string(i);
        record.title = "买卖合同违约金调整裁判要旨 " + std::to_string(i);
        // Every third record, starting with the first, takes the second status: 67 of the 200,
        // which mixes both kinds on the page.
        record.status = i % 3 ? "启用" : "待复核";
        record.subtitle = "合同纠纷 · 裁判规则";
        record.detail = repeated("违约金过分高于损失的，可请求适当减少。", 6);
        records.push_back(std::move(record));
    }
    double frames = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        ControlledLawKnowledgeView page(records, FirmAPIClient { APIConfiguration { "http://127.0.0.1:9/api/v1" } }, "t");
        page.resize(980, 680);
        page.show();
        // show() leaves layout and paint events in the queue; this pass handles them before the
        // time is read.
        QCoreApplication::processEvents();
        // 16e6 is 16 ms in nanoseconds, so 8 ms reads as 0.5. The page is destroyed after this
        // reading, at the end of the iteration, and its teardown is not in the counter.
        frames = double(timer.nsecsElapsed()) / 16e6;
    }
    state.counters["fraction_of_16ms_frame"] = frames;
}
BENCHMARK(BM_PageWith200CardsPerFrame)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QApplication is constructed, so the default must be in place by
    // then; a caller's own setting wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
