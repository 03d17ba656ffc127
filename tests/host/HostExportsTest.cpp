/*
 * Reads the built module's ELF file directly and checks that its dynamic symbol table defines
 * exactly the three VST3 entry points. exportedSymbols checks the header and the section table's
 * bounds, then walks each SHT_DYNSYM section together with its linked string table, keeping the
 * names of defined global, weak or unique symbols. On any failure it fills error and returns an
 * empty set, so the test asserts on error before comparing.
 */
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>

#include <set>
#include <string>

// The module's dynamic symbol table, read from the file: a host resolves the plug-in's
// calls through it, so anything the module exports beyond its VST3 entry points (JUCE
// above all) can be bound to a host's own copy of the same names.
namespace
{
std::set<std::string> exportedSymbols (const juce::File& module, juce::String& error)
{
    juce::MemoryBlock image;
    if (! module.loadFileAsData (image) || image.getSize() < sizeof (Elf64_Ehdr))
    {
        error = "cannot read " + module.getFullPathName();
        return {};
    }

    const auto* base = static_cast<const char*> (image.getData());
    const auto size = image.getSize();
    const auto* header = reinterpret_cast<const Elf64_Ehdr*> (base);
    // The whole section header table must lie inside the image before any section is indexed; an
    // e_shoff of 0 means the file has none.
    if (std::memcmp (header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64
        || header->e_shoff == 0 || header->e_shoff + (size_t) header->e_shnum * sizeof (Elf64_Shdr) > size)
    {
        error = "not a 64-bit ELF file";
        return {};
    }

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (base + header->e_shoff);
    std::set<std::string> names;

    for (int s = 0; s < header->e_shnum; ++s)
    {
        const auto& table = sections[s];
        // A dynamic symbol table's sh_link names its string table; an index past the section count
        // is skipped rather than read.
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= header->e_shnum)
            continue;

        const auto& strings = sections[table.sh_link];
        if (table.sh_offset + table.sh_size > size || strings.sh_offset + strings.sh_size > size)
        {
            error = "damaged symbol table";
            return {};
        }

        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (base + table.sh_offset);
        for (size_t i = 0; i < table.sh_size / sizeof (Elf64_Sym); ++i)
        {
            const auto& symbol = symbols[i];
            const int binding = ELF64_ST_BIND (symbol.st_info);
            // Undefined symbols are the module's imports and local ones cannot be bound by a host,
            // so only defined global, weak or unique names count as exports.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)
                || symbol.st_name >= strings.sh_size)
                continue;

            // strnlen is capped at the bytes left in the string table, so a name with no
            // terminating zero ends at the table's end.
            names.insert (std::string (base + strings.sh_offset + symbol.st_name,
                                       strnlen (base + strings.sh_offset + symbol.st_name, strings.sh_size - symbol.st_name)));
        }
    }

    return names;
}
} // namespace

TEST (HostExports, TheModuleExportsOnlyItsEntryPoints)
{
    const auto module = vorn::host::bundle().getChildFile ("Contents/x86_64-linux/Vorn.so");
    ASSERT_TRUE (module.existsAsFile()) << module.getFullPathName();

    juce::String error;
    const auto symbols = exportedSymbols (module, error);
    ASSERT_TRUE (error.isEmpty()) << error;

    const std::set<std::string> entryPoints { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    std::string extra;
    int extras = 0;
    // Every unexpected name is counted, but only the first ten in set order go into the message.
    for (const auto& name : symbols)
        if (entryPoints.count (name) == 0 && ++extras <= 10)
            extra += "\n  " + name;

    // Set equality fails both on an extra export and on a missing entry point.
    EXPECT_EQ (symbols, entryPoints) << extras << " further exported symbols, among them:" << extra;
}
