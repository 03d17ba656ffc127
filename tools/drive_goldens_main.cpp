// Writes the drive and amp golden renders into the given folder. Run once from the code whose
// sound is to be kept; an optional second argument limits it to cases whose name starts with it.

#include "drive_goldens.h"

#include <cstdio>
#include <string>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: drive_goldens <folder> [case-name prefix]\n");
        return 2;
    }

    const std::string folder = argv[1];
    const std::string prefix = argc > 2 ? argv[2] : "";
    int written = 0;

    for (const auto& c : vorn::goldens::driveCases())
    {
        if (std::string (c.name).rfind (prefix, 0) != 0)
            continue;
        for (int q = 0; q < vorn::goldens::qualities; ++q)
        {
            const auto path = folder + "/" + vorn::goldens::fileName (c, q);
            if (! vorn::goldens::writeGolden (path, vorn::goldens::decimate (vorn::goldens::render (c, q))))
            {
                std::fprintf (stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
            ++written;
        }
    }

    std::printf ("%d golden renders written\n", written);
    return 0;
}
