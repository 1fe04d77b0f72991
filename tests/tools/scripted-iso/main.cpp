// scripted-iso: a stand-in for the herd system's ISO application whose behaviour a test scripts.
//
// Every run appends one line to its record file: the arguments it received (without the program
// name) joined by single blanks. Then it does what its script says and ends.
//
// Record file: the path in SCRIPTED_ISO_RECORD, else "<program>.args" beside the program.
// Script: the file named in SCRIPTED_ISO_SCRIPT, else "<program>.script" beside the program;
// no script at all means: write nothing, exit code 0. Script lines are "key=value":
//   answer=<path>   copy that file to the path after "-o" (exit code 3 when that fails)
//   answer.<name>=<path>  the same, only on runs whose out-file is named <name> (no folder);
//                   it takes precedence over "answer=" on those runs
//   exit=<number>   end with this exit code (default 0)
//   link=<path> -> <target>  before anything else, put a symbolic link to <target> at <path>
//                   (whatever was there is removed first): another program planting a link while
//                   the conversion runs
// Blank lines and lines beginning with "#" are ignored.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path Beside(const char *argv0, const std::string &extension)
{
    fs::path self(argv0);
    return self.parent_path() / (self.stem().string() + extension);
}

fs::path FromEnvironment(const char *name, const fs::path &fallback)
{
    const char *value = std::getenv(name);
    return value && *value ? fs::path(value) : fallback;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string line;
    std::string outFile;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
        if (std::string(argv[i]) == "-o" && i + 1 < argc)
            outFile = argv[i + 1];
    }
    {
        std::ofstream record(FromEnvironment("SCRIPTED_ISO_RECORD", Beside(argv[0], ".args")), std::ios::app);
        record << line << '\n';
    }

    std::string answer;
    std::string namedAnswer;
    const std::string outName = outFile.empty() ? std::string() : fs::path(outFile).filename().string();
    int exitCode = 0;
    std::vector<std::pair<std::string, std::string>> links;
    std::ifstream script(FromEnvironment("SCRIPTED_ISO_SCRIPT", Beside(argv[0], ".script")));
    for (std::string entry; std::getline(script, entry);) {
        if (!entry.empty() && entry.back() == '\r')
            entry.pop_back();
        if (entry.empty() || entry[0] == '#')
            continue;
        const auto equals = entry.find('=');
        const std::string key = entry.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
        if (key == "answer")
            answer = value;
        else if (key.rfind("answer.", 0) == 0)
            namedAnswer = key.substr(7) == outName ? value : namedAnswer;
        else if (key == "exit")
            exitCode = std::atoi(value.c_str());
        else if (key == "link" && value.find(" -> ") != std::string::npos)
            links.emplace_back(value.substr(0, value.find(" -> ")), value.substr(value.find(" -> ") + 4));
        else
            std::cerr << "scripted-iso: unknown script line: " << entry << '\n';
    }

    for (const auto &[link, target] : links) {
        std::error_code error;
        fs::remove(link, error);
        fs::create_symlink(target, link, error);
        if (error) {
            std::cerr << "scripted-iso: cannot link " << link << " to " << target << ": " << error.message() << '\n';
            return 3;
        }
    }
    if (!namedAnswer.empty())
        answer = namedAnswer;
    if (!answer.empty()) {
        std::error_code error;
        if (outFile.empty() || !fs::copy_file(answer, outFile, fs::copy_options::overwrite_existing, error)) {
            std::cerr << "scripted-iso: cannot copy " << answer << " to " << outFile << ": " << error.message() << '\n';
            return 3;
        }
    }
    return exitCode;
}
