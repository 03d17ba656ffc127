/*
 * Reads a settings file as checked UTF-8 within a size limit, and screens XML before it is parsed,
 * refusing declarations such as DOCTYPE and nesting deeper than a limit.
 */
#include "capture/SettingsText.h"

#include "capture/OutsideText.h"

#include <cstring>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace vorn
{
namespace
{
bool isRegularFile (const juce::File& f)
{
   #if JUCE_WINDOWS
    return f.existsAsFile();
   #else
    struct stat info {};
    // stat follows links, and a directory, device or pipe fails S_ISREG.
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}
} // namespace

std::optional<juce::String> readSettingsText (const juce::File& f, juce::int64 maxBytes)
{
    if (! isRegularFile (f) || f.getSize() > maxBytes)
        return std::nullopt;

    juce::FileInputStream in (f);
    if (! in.openedOk())
        return std::nullopt;
    juce::MemoryBlock bytes;
    // Asking for one byte more than the limit catches a file that grew after its size was checked.
    if (in.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1) > (size_t) maxBytes)
        return std::nullopt;

    return fileTextFromOutside (bytes.getData(), bytes.getSize());
}

bool isPlainShallowXml (const juce::String& text, int maxDepth)
{
    const char* p = text.toRawUTF8();
    int depth = 0;
    while (*p != 0)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        // Comments and CDATA are skipped whole, so a '<' inside them is never taken as a tag.
        if (std::strncmp (p, "<!--", 4) == 0 || std::strncmp (p, "<![CDATA[", 9) == 0)
        {
            // p[2] is '-' for a comment and '[' for CDATA.
            const bool comment = p[2] == '-';
            p = std::strstr (p + 4, comment ? "-->" : "]]>");
            if (p == nullptr)
                return true; // unterminated: the parser refuses it
            p += 3;
            continue;
        }
        if (p[1] == '!')
            return false;
        if (p[1] == '?' || p[1] == '/')
        {
            // Closing tags lower the depth; processing instructions leave it unchanged.
            depth -= p[1] == '/' ? 1 : 0;
            p = std::strchr (p, '>');
            if (p == nullptr)
                return true;
            ++p;
            continue;
        }

        // An opening tag; '>' inside a quoted attribute value does not end it.
        char quote = 0, previous = 0;
        for (++p; *p != 0 && (quote != 0 || *p != '>'); ++p)
        {
            if (quote != 0)
                quote = *p == quote ? 0 : quote;
            else if (*p == '"' || *p == '\'')
                quote = *p;
            previous = *p;
        }
        if (*p == 0)
            return true;
        // Self-closing tags add no depth; with maxDepth 2, <a><b><c> fails at c.
        if (previous != '/' && ++depth > maxDepth)
            return false;
        ++p;
    }
    return true;
}
} // namespace vorn
