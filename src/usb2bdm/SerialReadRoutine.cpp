#include "usb2bdm/SerialReadRoutine.h"

namespace quorix {

namespace {

constexpr std::uint8_t kCode[kSerialReadRoutineCodeBytes] = {
    0xC6, 0x01,                    // ldab #1
    0x18, 0xCE, 0x01, 0x28,        // bit: ldy #frames
    0x18, 0xA6, 0x00,              // frame_byte: ldaa 0,y
    0xBD, 0xB6, 0x50,              // jsr FrameByte
    0x18, 0x8C, 0x01, 0x37,        // cpy #status_byte
    0x26, 0x03,                    // bne next
    0x4D,                          // tsta
    0x26, 0x10,                    // bne abandon
    0x18, 0x08,                    // next: iny
    0x18, 0x8C, 0x01, 0x3C,        // cpy #frames_end
    0x26, 0xE9,                    // bne frame_byte
    0x44,                          // lsra
    0x59,                          // rolb
    0x24, 0xE1,                    // bcc bit
    0x17,                          // tba
    0xBD, 0xB6, 0x40,              // jsr SendToHost
    0x7E, 0xB6, 0xA3,              // abandon: jmp Monitor
    0xFB, 0x4F, 0x9D, 0xFF, 0xFF,  // frames: sth r3,0(r2)
    0xFB, 0x5F, 0xDD, 0xFF, 0xFF,  // lhz r1,0(r2)
    0xFB, 0x83, 0xC9, 0x64, 0x59,  // mtspr DPDR,r1
    0xFB, 0x4F, 0x7D, 0xFF, 0xFF,  // status_byte: sth r4,0(r2)
};

}  // namespace

const Routine routineSerialRead = PadRoutine(kCode, 0x00);

}  // namespace quorix
