// The elevated firewall program (KorvaneFirewall.exe) as a whole, over the stand-in rule collection
// (firewall_stand_in.h) and real files: what it adds for an installation's Java runtime, and the
// command lines and paths it refuses with exit code 2 before it reaches the firewall at all.
#include "check.h"
#include "firewall_stand_in.h"
#include "support.h"

#include "firewall/firewall_program.h"

#include <windows.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

namespace {

struct ProgramOutcome {
    int exitCode = -1;
    std::vector<std::string> journal;
    int rulesMade = -1;
    int liveObjects = -1;
};

using Existing = std::function<std::vector<VARIANT>(stand_in::Ledger &)>;

// The program run on a thread of its own (it sets COM up itself) over a collection holding the
// existing elements; the ledger then tells what it made and added.
ProgramOutcome runProgram(const std::vector<std::wstring> &arguments, const Existing &existing = {})
{
    stand_in::Ledger ledger;
    ProgramOutcome outcome;
    std::thread worker([&] {
        std::vector<VARIANT> elements = existing ? existing(ledger) : std::vector<VARIANT>{};
        INetFwRules *collection = stand_in::newRuleCollection(ledger, elements);
        stand_in::clearElements(elements);
        outcome.exitCode = firewall_program::run(arguments, stand_in::objectsFor(ledger, collection));
        collection->Release();
    });
    worker.join();
    outcome.journal = ledger.journal;
    outcome.rulesMade = ledger.rulesMade;
    outcome.liveObjects = ledger.liveObjects;
    return outcome;
}

std::vector<std::wstring> programLine(const std::wstring &path)
{
    return {L"KorvaneFirewall.exe", L"--exe", path};
}

bool makeFolders(const std::wstring &path)
{
    for (std::size_t separator = path.find(L'\\', 3); separator != std::wstring::npos;
         separator = path.find(L'\\', separator + 1))
        CreateDirectoryW(path.substr(0, separator).c_str(), nullptr);
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool writeFile(const std::wstring &path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool wrote = WriteFile(file, "MZ", 2, &written, nullptr) && written == 2;
    return CloseHandle(file) && wrote;
}

// An installation below the folder with its Java runtime in place; the runtime's path.
std::wstring installation(const std::wstring &folder, const std::wstring &name)
{
    const std::wstring bin = folder + L"\\" + name + L"\\bootstrap\\bin";
    if (!makeFolders(bin) || !writeFile(bin + L"\\java.exe"))
        return std::wstring();
    return bin + L"\\java.exe";
}

std::string lines(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += "\n      " + item;
    return text;
}

} // namespace

WINE_CASE(firewall_program, adds_both_rules_for_an_installations_runtime_once)
{
    support::TemporaryFolder folder;
    const std::wstring java = installation(folder.path(), L"\u0418\u0433\u0440\u044b Korvane");
    CHECK(!java.empty());
    const std::string javaUtf8 = check::toUtf8(java);

    const ProgramOutcome added = runProgram(programLine(java), [](stand_in::Ledger &ledger) {
        return std::vector<VARIANT>{
            stand_in::dispatchElement(stand_in::newRule(ledger, L"Korvane", L"C:\\Other\\bootstrap\\bin\\java.exe"))};
    });
    CHECK_EQ(added.exitCode, int(firewall_program::kRulesPresent));
    CHECK_EQ(lines(added.journal), lines({"new rule 2", "rule 2: Name = Korvane", "rule 2: ApplicationName = " + javaUtf8,
                                          "rule 2: Action = 1", "rule 2: Direction = 1", "rule 2: Enabled = VARIANT_TRUE",
                                          "add rule 2", "new rule 3", "rule 3: Name = Korvane (Outbound)",
                                          "rule 3: ApplicationName = " + javaUtf8, "rule 3: Action = 1",
                                          "rule 3: Direction = 2", "rule 3: Enabled = VARIANT_TRUE", "add rule 3"}));
    CHECK_EQ(added.liveObjects, 0);

    // Both there already (names and program in another letter case): nothing is added.
    std::wstring upper = java;
    CharUpperW(upper.data());
    const ProgramOutcome present = runProgram(programLine(java), [&](stand_in::Ledger &ledger) {
        return std::vector<VARIANT>{stand_in::dispatchElement(stand_in::newRule(ledger, L"KORVANE", upper)),
                                    stand_in::dispatchElement(stand_in::newRule(ledger, L"korvane (outbound)", java))};
    });
    CHECK_EQ(present.exitCode, int(firewall_program::kRulesPresent));
    CHECK_EQ(lines(present.journal), lines({}));
    CHECK_EQ(present.liveObjects, 0);
}

// Anything but "--exe" and the path of an existing installation's runtime, reached without a link,
// is refused before the firewall is reached: no rule object is made, nothing added.
WINE_CASE(firewall_program, refuses_other_command_lines_and_paths)
{
    support::TemporaryFolder folder;
    const std::wstring java = installation(folder.path(), L"Korvane");
    CHECK(!java.empty());
    const std::wstring bin = folder.path() + L"\\Korvane\\bootstrap\\bin";
    // A folder where the runtime should be, a runtime with a second name, and one that is missing.
    const std::wstring folderAsJava = folder.path() + L"\\Folder\\bootstrap\\bin\\java.exe";
    CHECK(makeFolders(folderAsJava));
    const std::wstring linked = installation(folder.path(), L"Linked");
    CHECK(!linked.empty());
    CHECK(CreateHardLinkW((folder.path() + L"\\second-name.exe").c_str(), linked.c_str(), nullptr));
    const std::wstring unc = L"\\\\localhost\\C$" + java.substr(2);
    const std::wstring extended = L"\\\\?\\" + java;

    struct Row {
        const char *name;
        std::vector<std::wstring> arguments;
    };
    const Row rows[] = {
        {"nothing", {L"KorvaneFirewall.exe"}},
        {"no path", {L"KorvaneFirewall.exe", L"--exe"}},
        {"the installer's old line", {L"KorvaneFirewall.exe", L"--add-firewall-rules", L"--exe", java, L"--name", L"Korvane"}},
        {"a rule name of the caller's", {L"KorvaneFirewall.exe", L"--exe", java, L"--name", L"Other"}},
        {"another option word", {L"KorvaneFirewall.exe", L"--EXE", java}},
        {"another program", programLine(L"C:\\windows\\system32\\cmd.exe")},
        {"relative", programLine(L"Korvane\\bootstrap\\bin\\java.exe")},
        {"UNC to the same file", programLine(unc)},
        {"extended-length form of the same file", programLine(extended)},
        {"device form", programLine(L"\\\\.\\" + java)},
        {"dot-dot to the same file", programLine(bin + L"\\..\\bin\\java.exe")},
        {"alternate stream", programLine(java + L":x")},
        {"missing runtime", programLine(folder.path() + L"\\Missing\\bootstrap\\bin\\java.exe")},
        {"a folder named java.exe", programLine(folderAsJava)},
        {"a runtime with a second name", programLine(linked)},
    };
    for (const Row &row : rows) {
        std::printf("    row: %s\n", row.name);
        const ProgramOutcome outcome = runProgram(row.arguments);
        CHECK_EQ(outcome.exitCode, int(firewall_program::kRefused));
        CHECK_EQ(lines(outcome.journal), lines({}));
        CHECK_EQ(outcome.rulesMade, 0);
    }
    // The same runtime taken as it stands.
    CHECK_EQ(runProgram(programLine(java)).exitCode, int(firewall_program::kRulesPresent));
}
