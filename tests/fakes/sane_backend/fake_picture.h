/* The picture every device of the scriptable SANE backend delivers, shared with the tests that
   check what arrived: a value per pixel and channel that differs along both axes and between
   channels, so that a swapped channel, a shifted line or a lost row shows at once. */
#ifndef NORVANE_FAKE_PICTURE_H
#define NORVANE_FAKE_PICTURE_H

/* The 8-bit sample at column x, row y of a channel (0 red or gray, 1 green, 2 blue). */
static inline unsigned char fake_sample8(int x, int y, int channel) {
    return (unsigned char)((x * 5 + y * 3 + channel * 80) & 0xFF);
}

/* The 16-bit sample: the 8-bit one above and, below it, bits that change from pixel to pixel,
   so that a reader taking the wrong byte gets noise. */
static inline unsigned short fake_sample16(int x, int y, int channel) {
    return (unsigned short)((fake_sample8(x, y, channel) << 8) | ((x * 37 + y * 11) & 0xFF));
}

/* Line art: 1 for black, in squares of 3 pixels. */
static inline int fake_black(int x, int y) {
    return ((x / 3 + y / 3) & 1) != 0;
}

#endif
