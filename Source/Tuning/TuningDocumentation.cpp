/*
 * Builds one self-contained HTML page describing a tuning, as a pure function of a Tuning value
 * and a date text. buildPage escapes the name, takes the period from periodOf, writes the metadata
 * block through metadataItem, embeds the pitch-circle SVG from TuningExporter, then writes one
 * table row per degree, naming each with ratioText and coloring it by its deviation from equal
 * division. The page is assembled with bare LF line ends, and only the final replace turns each of
 * them into CR LF. No state is shared between calls.
 */
#include "TuningDocumentation.h"

#include "TuningExporter.h"

#include <cmath>

// The maker's web address is a setting of the build (the plug-in's company website).
#ifndef JucePlugin_ManufacturerWebsite
#define JucePlugin_ManufacturerWebsite ""
#endif

namespace
{
    // The sheet starts with an empty line and ends with a line of four spaces, so that it sits
    // indented between the style tags.
    const char* const styleSheet = R"css(
        * { box-sizing: border-box; margin: 0; padding: 0; }
        body {
            font-family: 'Georgia', 'Times New Roman', serif;
            background: linear-gradient(135deg, #f5f0e8 0%, #e8dfd3 100%);
            color: #3d3325;
            padding: 40px;
            max-width: 900px;
            margin: 0 auto;
        }
        .container {
            background: #fffcf5;
            border: 1px solid #c4b89a;
            border-radius: 8px;
            padding: 40px;
            box-shadow: 0 4px 20px rgba(61, 51, 37, 0.1);
        }
        h1 {
            font-size: 2.2em;
            color: #5c4d3a;
            border-bottom: 2px solid #8b7355;
            padding-bottom: 15px;
            margin-bottom: 10px;
        }
        .subtitle {
            color: #7a6a52;
            font-style: italic;
            margin-bottom: 30px;
        }
        .metadata {
            display: grid;
            grid-template-columns: repeat(auto-fit, minmax(200px, 1fr));
            gap: 20px;
            margin-bottom: 30px;
            padding: 20px;
            background: #f9f6f0;
            border-radius: 6px;
            border-left: 4px solid #8b7355;
        }
        .metadata-item {
            display: flex;
            flex-direction: column;
        }
        .metadata-label {
            font-size: 0.75em;
            text-transform: uppercase;
            letter-spacing: 0.1em;
            color: #7a6a52;
            margin-bottom: 4px;
        }
        .metadata-value {
            font-size: 1.1em;
            font-weight: 600;
            color: #5c4d3a;
        }
        h2 {
            font-size: 1.4em;
            color: #5c4d3a;
            margin: 30px 0 15px 0;
            border-bottom: 1px solid #d4c9b5;
            padding-bottom: 8px;
        }
        .interval-table {
            width: 100%;
            border-collapse: collapse;
            margin: 20px 0;
            font-size: 0.95em;
        }
        .interval-table th {
            background: #8b7355;
            color: #fff;
            padding: 12px 15px;
            text-align: left;
            font-weight: 600;
        }
        .interval-table td {
            padding: 10px 15px;
            border-bottom: 1px solid #e5ddd0;
        }
        .interval-table tr:nth-child(even) {
            background: #faf7f2;
        }
        .interval-table tr:hover {
            background: #f0ebe0;
        }
        .degree { font-weight: 600; color: #5c4d3a; }
        .cents { font-family: 'Courier New', monospace; }
        .ratio { color: #6b5a42; }
        .deviation {
            font-family: 'Courier New', monospace;
            font-size: 0.9em;
        }
        .deviation.pure { color: #4a7c59; }
        .deviation.sharp { color: #c67b38; }
        .deviation.flat { color: #4a6fa5; }
        .pitch-circle {
            display: flex;
            justify-content: center;
            margin: 30px 0;
        }
        .pitch-circle svg {
            max-width: 400px;
            height: auto;
        }
        .footer {
            margin-top: 40px;
            padding-top: 20px;
            border-top: 1px solid #d4c9b5;
            font-size: 0.85em;
            color: #7a6a52;
            text-align: center;
        }
        .footer a {
            color: #8b7355;
            text-decoration: none;
        }
        @media print {
            body { background: white; padding: 20px; }
            .container { box-shadow: none; border: none; }
        }
    )css";

    // Label and value go into the markup unescaped, so callers pass only fixed words and text
    // built from numbers.
    juce::String metadataItem (const juce::String& label, const juce::String& value)
    {
        return "    <div class=\"metadata-item\"><span class=\"metadata-label\">" + label
             + "</span><span class=\"metadata-value\">" + value + "</span></div>\n";
    }

    // The 1e15 bound sits far inside the int64 range, so the cast cannot overflow; 145.4 gives
    // "145".
    juce::String roundedCents (double cents)
    {
        // Halves round away from zero, so -12.5 reads ~-13c.
        if (std::isfinite (cents) && std::abs (cents) < 1.0e15)
            return juce::String ((juce::int64) std::round (cents));

        // Infinite, NaN or huge values fall back to juce::String's own double text rather than an
        // out-of-range integer cast.
        return juce::String (cents);
    }
}

// The ampersand must be replaced first; done later, it would turn the "&lt;" already written into
// "&amp;lt;". For example, "a<b" becomes "a&lt;b".
juce::String TuningDocumentation::escape (const juce::String& text)
{
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;");
}

double TuningDocumentation::periodOf (const std::vector<double>& intervals)
{
    // Any positive last entry is the period: the non-octave scales repeat at 1248 or 737.1 cents
    // and must be documented at that period, not at an octave.
    if (! intervals.empty() && intervals.back() > 0.0)
        return intervals.back();

    // An empty list or a last entry of 0 or below falls back to an octave, so buildPage never
    // divides degrees over a zero or negative period.
    return 1200.0;
}

juce::String TuningDocumentation::ratioText (double cents)
{
    // With no match, nearest stays null and the cents fallback below is used.
    const TuningExporter::RatioEntry* nearest = nullptr;
    // Starting at 5 means only entries strictly closer than 5 cents qualify, and the strict <
    // keeps the earlier entry on a tie: entries 2 and 3 cents away give the 2-cent one.
    double nearestDistance = 5.0;

    for (const auto& entry : TuningExporter::getCommonRatios())
    {
        const double distance = std::abs (cents - entry.cents);

        if (distance < nearestDistance)
        {
            nearest = &entry;
            nearestDistance = distance;
        }
    }

    if (nearest != nullptr)
        return nearest->ratio;

    // Reached when nothing lies within 5 cents: 145.4 gives "~145c".
    return "~" + roundedCents (cents) + "c";
}

juce::String TuningDocumentation::dateText (juce::Time time)
{
    return time.formatted ("%Y-%m-%d %H:%M");
}

juce::String TuningDocumentation::buildPage (const Tuning& tuning, const juce::String& date)
{
    // A line break in a name would only be white space in HTML; taking it out keeps every line
    // end of the file a CR LF.
    const auto name = escape (tuning.name.replaceCharacters ("\r\n", "  "));
    const auto& intervals = tuning.intervals;
    const double period = periodOf (intervals);
    // The row count comes from notes, not from the list's length; the two may differ.
    const int notes = tuning.notes;

    juce::String html;
    html << "<!DOCTYPE html>\n"
         << "<html lang=\"en\">\n"
         << "<head>\n"
         << "  <meta charset=\"UTF-8\">\n"
         << "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
         << "  <title>" << name << " - Tuning Documentation</title>\n"
         << "  <style>\n"
         << styleSheet << "\n"
         << "  </style>\n"
         << "</head>\n"
         << "<body>\n"
         << "<div class=\"container\">\n"
         << "  <h1>" << name << "</h1>\n"
         << "  <p class=\"subtitle\">Microtonal Scale Documentation</p>\n"
         << "  <div class=\"metadata\">\n"
         << metadataItem ("Notes", juce::String (notes))
         << metadataItem ("Period", juce::String (period, 1) + " cents")
         << metadataItem ("Reference (A4)", juce::String (tuning.referenceFrequency, 1) + " Hz");

    // The anchor row appears only while the optional reference is set, that is, while a keyboard
    // mapping is active.
    if (const auto& mapping = tuning.mappingReference)
        html << metadataItem ("Mapping Reference", "Note " + juce::String (mapping->note) + " at "
                                                       + juce::String (mapping->frequency, 1) + " Hz");

    // Stretches within 0.001 of 1 are treated as none, so 1.0005 shows no row.
    if (std::abs (tuning.octaveStretch - 1.0) > 0.001)
        html << metadataItem ("Octave Stretch", juce::String (tuning.octaveStretch, 3));

    // The SVG text from TuningExporter goes in as it is, with no escaping.
    html << "  </div>\n"
         << "  <h2>Pitch Circle</h2>\n"
         << "  <div class=\"pitch-circle\">\n"
         << TuningExporter::generatePitchCircleSVG (intervals, period)
         << "  </div>\n"
         << "  <h2>Interval Table</h2>\n"
         << "  <table class=\"interval-table\">\n"
         << "    <thead><tr><th>Degree</th><th>Cents</th><th>Ratio</th><th>ET Deviation</th></tr></thead>\n"
         << "    <tbody>\n";

    // A degree past the end of the interval list is shown at 0 cents rather than read out of
    // range.
    for (int j = 0; j < notes; ++j)
    {
        const double cents = j < (int) intervals.size() ? intervals[(size_t) j] : 0.0;
        // The deviation is measured against degree j of an equal division of the period: with 12
        // notes over 1200 cents, degree 7 at 702.0 cents is compared with 700 and shows +2.00.
        // Degree 0 is fixed at 0, so its row never shows a deviation.
        const double deviation = j == 0 ? 0.0 : cents - ((double) j / notes) * period;

        // Within half a cent either way the row is classed pure and gets no plus sign; -0.3 still
        // prints "-0.30", because the number carries its own minus.
        const bool pure = std::abs (deviation) <= 0.5;
        const char* classWord = pure ? "pure" : (deviation > 0.0 ? "sharp" : "flat");
        const char* sign = (! pure && deviation > 0.0) ? "+" : ""; // a negative value brings its own sign

        html << "      <tr><td class=\"degree\">" << j << "</td>"
             << "<td class=\"cents\">" << juce::String (cents, 2) << "</td>"
             << "<td class=\"ratio\">" << escape (ratioText (cents)) << "</td>"
             << "<td class=\"deviation " << classWord << "\">" << sign << juce::String (deviation, 2) << "</td></tr>\n";
    }

    // Both the date and the website text are escaped. When the build defines no website, the
    // link's href is the empty string from the fallback macro.
    html << "    </tbody>\n"
         << "  </table>\n"
         << "  <div class=\"footer\">\n"
         << "    <p>Generated by <strong>Tollvane</strong> on " << escape (date) << "</p>\n"
         << "    <p><a href=\"" << escape (JucePlugin_ManufacturerWebsite) << "\">Velmora Audio</a></p>\n"
         << "  </div>\n"
         << "</div>\n"
         << "</body>\n"
         << "</html>";

    // One replace at the end converts every LF, including those inside the style sheet, so no line
    // can keep a bare LF. Since "</html>" has no newline after it, the file ends without a line
    // break.
    return html.replace ("\n", "\r\n");
}
