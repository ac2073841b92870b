/*
 * Turns the payload of an input message into a kind and a flat list of values. Touch has its own
 * reader because its pointer count varies; the other types follow a table of field letters, read
 * one by one. Either way the payload must be used up exactly, or the message counts as malformed.
 */
#include "phoneinputdecoder.h"

#include "swprotocol.h"

#include <QStringList>

namespace {

// Payload layouts: i = i32, f = f32, s = length-prefixed text, r = the rest as text.
struct Layout {
    swproto::Type type;
    const char* kind;
    const char* fields;
};

// Apart from touch, a type without an entry here is rejected. Each letter yields one value:
// location's eight f and one s give nine.
const Layout layouts[] = {
    {swproto::Type::Key, "key", "ii"},
    {swproto::Type::Text, "text", "r"},
    {swproto::Type::Location, "location", "ffffffffs"},
    {swproto::Type::Gyro, "gyro", "fff"},
    {swproto::Type::Accel, "accel", "fff"},
    {swproto::Type::KeyboardParams, "keyboardParams", "ii"},
    {swproto::Type::ActiveKeyboard, "activeKeyboard", "ii"},
    {swproto::Type::VideoLevel, "videoLevel", "iiiiiii"},
    {swproto::Type::ScreenCast, "screenCast", "i"},
};

bool readField(swproto::Reader* reader, char field, QVariantList* values)
{
    int32_t i = 0;
    float f = 0;
    std::string s;
    switch (field) {
    case 'i':
        if (!reader->i32(&i))
            return false;
        values->append(int(i));
        return true;
    case 'f':
        if (!reader->f32(&f))
            return false;
        values->append(double(f));
        return true;
    case 's':
        if (!reader->text(&s))
            return false;
        values->append(QString::fromStdString(s));
        return true;
    default:
        // The letter r lands here. It takes all that is left, so it can only be the last field.
        values->append(QString::fromStdString(reader->rest()));
        return true;
    }
}

bool readTouch(swproto::Reader* reader, QVariantList* values)
{
    uint32_t pointers = 0;
    // The pointer count is checked but not stored: two pointers give 1 + 2 * 3 = 7 values.
    if (!readField(reader, 'i', values) || !reader->u32(&pointers) || pointers == 0
        || pointers > swproto::kMaxPointers)
        return false;
    for (uint32_t p = 0; p < pointers; ++p) {
        if (!readField(reader, 'i', values) || !readField(reader, 'i', values) || !readField(reader, 'f', values))
            return false;
    }
    return true;
}

} // namespace

bool PhoneInputDecoder::decode(uint8_t type, const uint8_t* data, size_t size, PhoneInput* input)
{
    swproto::Reader reader(data, size);
    // A failed decode can leave a kind and some values behind, so the caller must not use the
    // input after false.
    input->values.clear();
    if (type == uint8_t(swproto::Type::Touch)) {
        input->kind = QStringLiteral("touch");
        return readTouch(&reader, &input->values) && reader.atEnd();
    }
    for (const Layout& layout : layouts) {
        if (uint8_t(layout.type) != type)
            continue;
        input->kind = QString::fromLatin1(layout.kind);
        for (const char* field = layout.fields; *field; ++field) {
            if (!readField(&reader, *field, &input->values))
                return false;
        }
        // Leftover bytes fail: a key message of 12 bytes still has 4 after its two integers.
        return reader.atEnd();
    }
    return false;
}
