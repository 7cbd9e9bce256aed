#include "platform/text_file.h"

namespace {

constexpr int CARRIAGE_RETURN = 0x0D;
constexpr int CONTROL_Z = 0x1A; // the end-of-file mark of DOS text files

} // namespace

bool text_file_open(TextFile& file, const char* path)
{
    // Binary mode: the carriage returns and the Ctrl-Z are handled here, the same on every
    // platform, and NUL bytes come through as they are.
    file.stream = std::fopen(path, "rb");
    file.ended = false;
    return file.stream != nullptr;
}

std::size_t text_file_read_line(TextFile& file, char* line, std::size_t limit)
{
    std::size_t count = 0;
    if (file.stream == nullptr) {
        file.ended = true;
    }
    while (count < limit && !file.ended) {
        const int c = std::getc(file.stream);
        if (c == EOF || c == CONTROL_Z) {
            file.ended = true;
            break;
        }
        if (c == CARRIAGE_RETURN) {
            continue;
        }
        line[count++] = char(c);
        if (c == '\n') {
            break;
        }
    }
    line[count] = '\0';
    return count;
}

void text_file_close(TextFile& file)
{
    if (file.stream != nullptr) {
        std::fclose(file.stream);
        file.stream = nullptr;
    }
    file.ended = true;
}
