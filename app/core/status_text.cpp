#include "app/core/status_text.h"

#include <algorithm>
#include <iterator>

#include "app/core/app_status.h"
#include "app/core/extra_texts.h"

namespace sc::app {
namespace {

constexpr int kFunctionFailed = 140;
constexpr int kCancelled = 4535;

constexpr StatusMessageRow kRows[] = {
    {-30074, 162}, {-30065, 161}, {-30064, 165}, {-26, 160},    {-25, 148},    {4102, 167},
    {4108, 159},   {4501, 147},   {4502, 148},   {4503, 149},   {4504, 150},   {4505, 151},
    {4506, 152},   {4507, 153},   {4508, 154},   {4509, 155},   {4510, 156},   {4511, 157},
    {4512, 167},   {4513, 158},   {4514, 159},   {4515, 160},   {4516, 165},   {4517, 166},
    {4518, 161},   {4519, 162},   {4521, 175},   {4522, 178},   {4524, 177},   {4525, 179},
    {4526, 180},   {4527, 181},   {4528, 182},   {4530, 176},   {4531, 184},   {4534, 61288},
    {4536, 61322}, {4537, 61327}, {4539, 61334}, {4540, 61398}, {4541, 61399}, {4542, 61400},
    {4543, 61401}, {4544, 61402}, {4545, 61403}, {4601, 168},   {4602, 169},   {4603, 172},
    {4604, 173},   {4605, 183},   {4606, 184},   {4607, 164},   {4608, 185},   {4609, 61257},
    {4610, 61268}, {4611, 61270}, {4612, 61271}, {4613, 61272}, {4615, 194},   {4616, 61308},
    {4617, 61309},
};

constexpr bool Sorted() {
    for (std::size_t i = 1; i < std::size(kRows); ++i) {
        if (kRows[i - 1].status >= kRows[i].status) return false;
    }
    return true;
}
static_assert(Sorted());

}  // namespace

int MessageIdForStatus(int status) {
    if (status == kCancelled) return 0;
    auto it = std::lower_bound(std::begin(kRows), std::end(kRows), status,
                               [](const StatusMessageRow& r, int s) { return r.status < s; });
    return it != std::end(kRows) && it->status == status ? it->messageId : kFunctionFailed;
}

std::string StatusMessage(const StringTable& table, int status, std::string_view arg) {
    int id = MessageIdForStatus(status);
    if (id == 0) return {};
    if (status == DTWERR_SC_EXISTS && !arg.empty()) id = kTextTargetKept;
    return table.Format(id, arg);
}

std::string VersionText(int version) {
    const FormatArg args[] = {version / 100, version % 100};
    return FormatText("%d.%02d", args);
}

std::span<const StatusMessageRow> StatusMessageTable() {
    return kRows;
}

}  // namespace sc::app
