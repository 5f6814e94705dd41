// SPDX-License-Identifier: GPL-3.0-or-later
#include "open/TextGenerator.h"

#include <fstream>
#include <random>
#include <string>

void TextGenerator::prose(const std::filesystem::path& path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    // A fixed seed writes the same bytes on every run for the same size.
    std::mt19937 random(42);
    const char* words[] = {"let", "value", "return", "function", "the", "quick", "brown", "fox", "über", "naïve",
                           "résumé", "42", "{", "}", "(x)", "// note", "\"text\"", "index", "count", "buffer"};
    // Decimal megabytes: 2 gives a target of 2,000,000 bytes.
    const long target = megabytes * 1000 * 1000;
    long written = 0;
    std::string line;
    while (written < target) {
        line.clear();
        // Four plus 0 to 11 gives 4 to 15 words per line.
        const int count = 4 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            if (i) line += ' ';
            line += words[random() % 20];
        }
        line += '\n';
        out << line;
        // line.size() counts bytes, so the target is met in bytes whatever the words hold; the
        // loop stops after the first line that reaches it, overshooting by less than one line.
        written += static_cast<long>(line.size());
    }
}

void TextGenerator::minified(const std::filesystem::path& path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    // Its own fixed seed, so the minified file is the same on every run too.
    std::mt19937 random(7);
    const char* names[] = {"id", "name", "value", "items", "enabled", "tags", "créé", "count", "path", "meta"};
    const long target = megabytes * 1000 * 1000;
    // Starts at 1 to count the opening bracket; the closing bracket is written but never counted.
    long written = 1;
    out << '[';
    std::string record;
    for (long i = 0; written < target; ++i) {
        // Every record after the first opens with a comma, so the file is one JSON array on a
        // single line.
        record = i ? ",{\"" : "{\"";
        record.append(names[random() % 10]).append("\":").append(std::to_string(random() % 100000));
        record.append(",\"").append(names[random() % 10]).append("\":\"").append(names[random() % 10]);
        record.append("-").append(std::to_string(i)).append("\",\"").append(names[random() % 10]);
        record.append("\":[true,null,").append(std::to_string(random() % 1000)).append(".5]}");
        out << record;
        written += static_cast<long>(record.size());
    }
    out << ']';
}

void TextGenerator::code(const std::filesystem::path& path, long lines) {
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < lines; ++i) {
        // Lines cycle through five kinds, so a function opened on one line closes three lines
        // later; when `lines` is a multiple of five, every function opened is closed.
        switch (i % 5) {
        case 0: out << "// step " << i << ": keeps the running total\n"; break;
        case 1: out << "function step" << i << "(value, count) {\n"; break;
        case 2: out << "    let label = \"item " << i << "\" + value.toString();\n"; break;
        case 3: out << "    return count * " << i % 97 << " + label.length; /* " << i << " */\n"; break;
        default: out << "}\n"; break;
        }
    }
}
