// Corrects the LV2 description in a bundle in place (see lv2/Description.h); run after every link of the
// LV2 binary, once the framework has written the description. A file that needs no correction is left
// untouched, so running it again changes nothing.
//
//   tallowbright-lv2-fix-description BUNDLE_DIR PLUGIN_URI

#include "lv2/Description.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace
{
namespace fs = std::filesystem;

std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    if (!in)
        throw std::runtime_error ("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written beside and renamed over, so that a failed write leaves the old file.
void writeFile (const fs::path& path, const std::string& text)
{
    const auto temporary = fs::path (path).concat (".tmp");
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            throw std::runtime_error ("cannot write " + temporary.string());
    }
    fs::rename (temporary, path);
}

void writeIfChanged (const fs::path& path, const std::string& before, const std::string& after)
{
    if (after != before)
        writeFile (path, after);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " BUNDLE_DIR PLUGIN_URI\n";
        return 1;
    }

    try
    {
        const fs::path bundle (argv[1]);
        const auto ui = bundle / "ui.ttl";
        const lv2::Description generated{.dsp = readFile (bundle / "dsp.ttl"),
                                         .ui = fs::exists (ui) ? readFile (ui) : std::string(),
                                         .manifest = readFile (bundle / "manifest.ttl")};
        const auto fixed = lv2::corrected (generated, argv[2]);

        writeIfChanged (bundle / "dsp.ttl", generated.dsp, fixed.dsp);
        writeIfChanged (ui, generated.ui, fixed.ui);
        writeIfChanged (bundle / "manifest.ttl", generated.manifest, fixed.manifest);
    }
    catch (const std::exception& e)
    {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
