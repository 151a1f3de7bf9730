// Writes its arguments, one a line, to the file named by X01_PROBE_OUT (complete or not at all).
// On Windows it writes the parameter text as it came (the command line after the program name) as one line:
// there a program is given one text, and how it is split is the program's business.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char* argv[])
{
    const char* out = std::getenv("X01_PROBE_OUT");
    if (!out)
        return 2;
    const std::string partial = std::string(out) + ".part";
    {
        std::ofstream file(partial, std::ios::binary);
#ifdef _WIN32
        (void)argc;
        (void)argv;
        const wchar_t* line = GetCommandLineW();
        if (*line == L'"') {
            for (++line; *line && *line != L'"'; ++line) {
            }
            if (*line)
                ++line;
        } else {
            while (*line && *line != L' ' && *line != L'\t')
                ++line;
        }
        while (*line == L' ' || *line == L'\t')
            ++line;
        const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
        std::string tail(n > 0 ? size_t(n - 1) : 0, '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, line, -1, tail.data(), n, nullptr, nullptr);
        if (!tail.empty())
            file << tail << '\n';
#else
        for (int i = 1; i < argc; ++i)
            file << argv[i] << '\n';
#endif
    }
    return std::rename(partial.c_str(), out) == 0 ? 0 : 1;
}
