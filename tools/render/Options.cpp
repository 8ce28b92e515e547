/*
 * Reads the command line into a RenderOptions and prints the same options as help text or as a
 * manual page. parseOptions looks up each argument that starts with a dash in optionTable, whose
 * row decides whether the next argument is its value, and then a chain of comparisons on the long
 * name stores the result. usageText and manPage walk that table and exitStatusTable, breaking the
 * texts into lines with wrap. A new option therefore needs both a row in the table and a branch in
 * the chain.
 */
#include "Options.h"

#include "Numbers.h"

namespace render
{
namespace
{
// Shared by usageText and manPage, which break it into lines at different widths, so it carries no
// line breaks of its own.
const char* const summary =
    "Runs audio through orvella lumen offline, the way a host plays it, and writes the result.";
const char* const filesHelp = "IN and OUT are WAV, AIFF or FLAC files (mono or stereo in, stereo out); the "
                              "output's format follows its "
                              "extension (.wav, .aif, .aiff, .flac). A - stands for a WAV stream on standard "
                              "input or standard output, "
                              "so the renderer can sit in a pipe. The input is streamed in blocks: memory "
                              "does not grow with its length.";
} // namespace

const std::vector<OptionSpec>& optionTable()
{
    // Built on the first call and kept until the program ends, so callers may hold references to
    // the rows. The order of the rows is the order in --help and the manual. wrap splits at blanks
    // only, so a line break in a help text would stay inside a word.
    static const std::vector<OptionSpec> table = {
        { "--set", nullptr, "ID=VALUE",
          "set a parameter (repeatable, applied in order): a number in its units (dryWet=40), a number with "
          "the unit its texts show (volume=-6db, fine=+7ct, fsShift=+150hz), one of its texts (pitch=c3, "
          "metaAlgorithm=diode), a choice by name or index (mode=delay), a switch on or off" },
        { "--automate", nullptr, "ID=POINTS",
          "move a parameter over time: POINTS is seconds:value pairs, linear between them "
          "(sfCutoff=0:20,4:90), or @FILE with the pairs one per line; values as for --set. "
          "Set at the start of each host block, as a host does; the plug-in's glide smooths it" },
        { "--link", nullptr, "ID:LFO[:DEPTH]",
          "link a parameter to LFO 1 to 4, as the editor does; DEPTH (-1 to 1) sets that LFO's "
          "depth (after any --set of it); the LFO's rate and shape are its own parameters (lfo1Rate ...)" },
        { "--patch", nullptr, "FILE", "load a patch file (.patch) before any --set" },
        { "--factory", nullptr, "NAME", "load a factory patch before any --set (names: --list-patches)" },
        { "--state", nullptr, "FILE", "load a saved plug-in state before the patch and the --set options" },
        { "--save-state", nullptr, "FILE", "save the plug-in state after rendering" },
        { "--sidechain", nullptr, "FILE", "mono or stereo sidechain, same rate and length as IN" },
        { "--bits", nullptr, "N",
          "sample depth of OUT: 16 or 24 (dithered), or 32 (float, WAV only); "
          "default 32 for WAV, 24 for AIFF and FLAC" },
        { "--block", nullptr, "N", "host block size, 1 to 65536 (default 512)" },
        { "--tail", nullptr, "SECONDS", "render this much silence after the input, 0 to 3600 (default 0)" },
        { "--raw-latency", nullptr, nullptr,
          "keep the plug-in's latency in the output instead of removing it" },
        { "--progress", nullptr, nullptr,
          "show progress on standard error even when it is not a terminal (it is shown on a terminal "
          "anyway)" },
        { "--quiet", "-q", nullptr, "show no progress and no warnings; errors are still reported" },
        { "--list-parameters", nullptr, nullptr,
          "print every parameter: index, id, name, minimum, maximum, default, its text and the texts it "
          "accepts" },
        { "--list-patches", nullptr, nullptr, "print the factory patches' names, one a line" },
        { "--info", nullptr, nullptr, "print latency, tail and buses for IN's rate (or --rate HZ)" },
        { "--rate", nullptr, "HZ", "sample rate for --info and --generate-demo-input, 8000 to 768000" },
        { "--generate-demo-input", nullptr, "FILE",
          "write the built-in demo phrase (stereo, 48 kHz unless --rate)" },
        { "--seconds", nullptr, "S", "length of the demo phrase, above 0 and at most 600 (default 8)" },
        { "--man", nullptr, nullptr, "print this manual as a man(1) page" },
        { "--help", "-h", nullptr, "print this help" },
        { "--version", nullptr, nullptr, "print the version" },
    };
    return table;
}

const std::vector<ExitStatus>& exitStatusTable()
{
    static const std::vector<ExitStatus> table = {
        { exitSuccess, "success" },
        { exitUsage, "usage error: an unknown option, a bad or out-of-range value, a wrong number of files, "
                     "an output name whose format cannot be written; nothing was read or written" },
        { exitProcessing,
          "processing error: a file missing, unreadable or not audio, a sidechain that does not "
          "match, a failed read or write; no output file is left behind" },
    };
    return table;
}

// Stops at the first bad argument with error set. Whatever came before it is already stored in o,
// so o is a complete reading only when the result is true. --set, --automate and --link collect
// their values in order; for the other options with a value the last one given wins.
bool parseOptions (const juce::StringArray& args, RenderOptions& o, juce::String& error)
{
    const auto& table = optionTable();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // A lone "-" counts as a file, since it stands for standard input or output. Files may
        // stand before, between or after the options, and their number is not checked here.
        if (a == "-" || !a.startsWith ("-"))
        {
            o.files.add (a);
            continue;
        }
        // The whole argument must equal a name. "--block=256" is thus an unknown option, as the
        // value has to be an argument of its own, and short flags cannot be joined.
        const auto entry =
            std::find_if (table.begin(), table.end(),
                          [&] (const OptionSpec& s)
                          { return a == s.name || (s.shortName != nullptr && a == s.shortName); });
        if (entry == table.end())
        {
            error = "unknown option " + a + " (see --help)";
            return false;
        }
        // From here on the long name stands for the option however it was typed: "-q" becomes
        // "--quiet", so the chain below needs no short names. Being a juce::String, it is compared
        // by its text, where two plain char pointers would be compared by address.
        const juce::String name (entry->name);
        juce::String v;
        if (entry->argument != nullptr)
        {
            if (i + 1 >= args.size())
            {
                error = name + " needs a value (" + entry->argument + ")";
                return false;
            }
            // Moving i on keeps the value from being read as an option or file in the next round.
            // The value may itself begin with a dash: "--tail -1" gets as far as the range check,
            // and "--patch -q" loads a patch named "-q".
            v = args[++i];
        }

        // Splits at the first "=", so a value may contain more of them: "a=b=c" gives the id "a"
        // and the value "b=c". An empty id is refused, but an empty value is stored as it is.
        // Whether the id exists is not looked at here.
        auto idValue = [&] (std::vector<std::pair<juce::String, juce::String>>& into)
        {
            const auto id = v.upToFirstOccurrenceOf ("=", false, false).trim();
            if (!v.containsChar ('=') || id.isEmpty())
            {
                error = name + " expects " + entry->argument + ", got \"" + v + "\"";
                return false;
            }
            into.emplace_back (id, v.fromFirstOccurrenceOf ("=", false, false).trim());
            return true;
        };
        // The range is checked on the long long, before the cast, so a number too large for int is
        // refused instead of being cut down to one that looks valid. out is written only on
        // success. Both ends belong to the range.
        auto integer = [&] (long long lo, long long hi, int& out)
        {
            const auto x = readInteger (v);
            if (!x || *x < lo || *x > hi)
            {
                error = name + " must be a whole number from " + juce::String (lo) + " to " +
                        juce::String (hi) + ", got \"" + v + "\"";
                return false;
            }
            out = static_cast<int> (*x);
            return true;
        };
        // With openBelow the lower end itself is refused: --seconds takes 0.001 but not 0, while
        // --tail, without it, takes 0. The upper end is allowed in both cases, and the message
        // words the range to match.
        auto decimal = [&] (double lo, double hi, bool openBelow, double& out)
        {
            const auto x = readDecimal (v);
            if (!x || *x > hi || *x < lo || (openBelow && *x <= lo))
            {
                error = name + " must be a number " + (openBelow ? "above " : "from ") + formatNumber (lo) +
                        (openBelow ? " and at most " : " to ") + formatNumber (hi) + ", got \"" + v + "\"";
                return false;
            }
            out = *x;
            return true;
        };

        bool ok = true;
        if (name == "--set")
            ok = idValue (o.sets);
        else if (name == "--automate")
            ok = idValue (o.automate);
        else if (name == "--link")
            o.links.add (v);
        else if (name == "--patch")
            o.patch = v;
        else if (name == "--factory")
            o.factory = v;
        else if (name == "--state")
            o.stateIn = v;
        else if (name == "--save-state")
            o.stateOut = v;
        else if (name == "--sidechain")
            o.sidechain = v;
        else if (name == "--bits")
        {
            ok = integer (16, 32, o.bits);
            // The range check alone would let 20 through. integer has already stored the number in
            // o.bits by now, so a refused depth must make the parse fail.
            if (ok && o.bits != 16 && o.bits != 24 && o.bits != 32)
            {
                error = "--bits must be 16, 24 or 32, got \"" + v + "\"";
                ok = false;
            }
        }
        else if (name == "--block")
            ok = integer (1, 65536, o.block);
        else if (name == "--tail")
            ok = decimal (0.0, 3600.0, false, o.tailSeconds);
        else if (name == "--raw-latency")
            o.rawLatency = true;
        else if (name == "--progress")
            o.progress = true;
        else if (name == "--quiet")
            o.quiet = true;
        else if (name == "--list-parameters")
            o.listParameters = true;
        else if (name == "--list-patches")
            o.listPatches = true;
        else if (name == "--info")
            o.info = true;
        else if (name == "--rate")
        {
            // decimal writes to a plain double and o.rate is an optional, so the value passes
            // through r. The optional lets a rate that was typed be told from none at all.
            double r = 0.0;
            ok = decimal (8000.0, 768000.0, false, r);
            o.rate = r;
        }
        else if (name == "--generate-demo-input")
            o.demoOut = v;
        else if (name == "--seconds")
            ok = decimal (0.0, 600.0, true, o.demoSeconds);
        else if (name == "--man")
            o.man = true;
        else if (name == "--help")
            o.help = true;
        else if (name == "--version")
            o.version = true;
        else
        {
            // Reached when a row was added to optionTable without a branch above. Debug builds
            // stop here, and other builds report the option as an error rather than ignore it.
            jassertfalse; // an option in the table without a meaning here
            error = "option not implemented: " + name;
            ok = false;
        }
        if (!ok)
            return false;
    }
    return true;
}

namespace
{
// Words of a paragraph in lines of at most `width` characters.
juce::StringArray wrap (const juce::String& text, int width)
{
    // Fills each line with as many words as fit. Runs of blanks leave empty tokens, which are
    // dropped, so the words end up one blank apart. An empty text gives no lines.
    juce::StringArray words, lines;
    words.addTokens (text, " ", "");
    words.removeEmptyStrings();
    juce::String line;
    for (const auto& w : words)
    {
        // The 1 is the blank before the word: "hello" and "world" need 5 + 1 + 5 = 11 characters
        // and share a line at width 11 but not at 10. The test for an empty line keeps a very long
        // first word from putting an empty line before itself; such a word is not split.
        if (line.isNotEmpty() && line.length() + 1 + w.length() > width)
        {
            lines.add (line);
            line.clear();
        }
        line << (line.isEmpty() ? "" : " ") << w;
    }
    if (line.isNotEmpty())
        lines.add (line);
    return lines;
}

// roff: backslashes escaped, hyphens as minus signs, and no line may start with
// a control character.
juce::String roff (const juce::String& text)
{
    // Backslashes must go first. In the other order, the backslash just put before a hyphen would
    // be escaped again, and "a-b" would print with a visible backslash.
    auto t = text.replace ("\\", "\\e").replace ("-", "\\-");
    // A word such as ".aif," can land at the start of a line after wrapping, and roff would take
    // it for a request and drop it. The \& in front prints nothing but moves the dot away from the
    // line's start.
    if (t.startsWithChar ('.') || t.startsWithChar ('\''))
        t = "\\&" + t;
    return t;
}

juce::String roffLines (const char* text)
{
    juce::String s;
    // Wrapping comes before escaping, so that the guard in roff sees the start of every finished
    // line and the added backslashes do not count towards the width.
    for (const auto& line : wrap (text, 72))
        s << roff (line) << "\n";
    return s;
}
} // namespace

juce::String usageText()
{
    // The help texts start at column 26, which leaves them 79 - 26 = 53 characters a line.
    constexpr int width = 79, column = 26;
    juce::String s;
    s << "usage: orvella-render [options] IN OUT\n"
      << wrap (summary, width).joinIntoString ("\n") << "\n\n"
      << wrap (filesHelp, width).joinIntoString ("\n") << "\n\noptions:\n";
    for (const auto& entry : optionTable())
    {
        juce::String head = "  ";
        if (entry.shortName != nullptr)
            head << entry.shortName << ", ";
        head << entry.name;
        if (entry.argument != nullptr)
            head << " " << entry.argument;
        const auto lines = wrap (entry.help, width - column);
        for (int k = 0; k < lines.size(); ++k)
        {
            // The head shares the first line only if at least one blank is left before the help
            // text. "  --block N" has 11 characters and is padded to 26; "  --generate-demo-input
            // FILE" has 28 and gets a line of its own, with the whole help text below it.
            if (k == 0 && head.length() < column)
                s << head.paddedRight (' ', column) << lines[k] << "\n";
            else
            {
                if (k == 0)
                    s << head << "\n";
                s << juce::String().paddedRight (' ', column) << lines[k] << "\n";
            }
        }
    }
    s << "\nexit status:\n";
    for (const auto& e : exitStatusTable())
    {
        // The 5 is the width of the lead, two blanks on either side of a one-digit code. A code of
        // two digits would push its first line out of step with the rest.
        const auto lines = wrap (e.meaning, width - 5);
        for (int k = 0; k < lines.size(); ++k)
            s << (k == 0 ? "  " + juce::String (e.code) + "  " : juce::String ("     ")) << lines[k] << "\n";
    }
    return s;
}

juce::String manPage (const juce::String& version)
{
    juce::String s;
    // Literal parts of the page do not go through roff, so their hyphens are escaped by hand.
    // Requests such as .PP must start a line, which holds because roffLines ends each of its lines
    // with a line break.
    s << ".TH ORVELLA\\-RENDER 1 \"\" \"orvella-render " << version << "\" \"User Commands\"\n"
      << ".SH NAME\norvella\\-render \\- run audio through orvella lumen offline\n"
      << ".SH SYNOPSIS\n.B orvella\\-render\n[\\fIoptions\\fR] \\fIIN\\fR \\fIOUT\\fR\n"
      << ".SH DESCRIPTION\n"
      << roffLines (summary) << ".PP\n"
      << roffLines (filesHelp) << ".SH OPTIONS\n";
    for (const auto& entry : optionTable())
    {
        // After .TP the next line is the tag and what follows is the indented text, so the names
        // and the argument must stay on one line.
        s << ".TP\n";
        if (entry.shortName != nullptr)
            s << "\\fB" << roff (entry.shortName) << "\\fR, ";
        s << "\\fB" << roff (entry.name) << "\\fR";
        if (entry.argument != nullptr)
            s << " \\fI" << roff (entry.argument) << "\\fR";
        s << "\n" << roffLines (entry.help);
    }
    s << ".SH EXIT STATUS\n";
    for (const auto& e : exitStatusTable())
        s << ".TP\n.B " << e.code << "\n" << roffLines (e.meaning);
    // .nf turns off filling, so each command keeps its own line until .fi turns it on again.
    s << ".SH EXAMPLES\n.nf\n"
      << "orvella\\-render \\-\\-set mode=delay \\-\\-set dlType=ping\\-pong in.wav out.flac\n"
      << "orvella\\-render \\-\\-set mode=\"stereo filter\" \\-\\-automate sfCutoff=0:20,4:90 in.wav "
         "sweep.wav\n"
      << "orvella\\-render \\-\\-factory ghent \\-\\-link dfCutoff1:1:0.8 in.wav out.aiff\n"
      << "sox in.flac \\-t wav \\- | orvella\\-render \\-q \\- \\- | sox \\-t wav \\- out.ogg\n.fi\n";
    return s;
}
} // namespace render
