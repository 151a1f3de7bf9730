// Writes its arguments, one a line, to the file named by X01_PROBE_OUT (complete or not at all).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char* argv[])
{
    const char* out = std::getenv("X01_PROBE_OUT");
    if (!out)
        return 2;
    const std::string partial = std::string(out) + ".part";
    {
        std::ofstream file(partial, std::ios::binary);
        for (int i = 1; i < argc; ++i)
            file << argv[i] << '\n';
    }
    return std::rename(partial.c_str(), out) == 0 ? 0 : 1;
}
