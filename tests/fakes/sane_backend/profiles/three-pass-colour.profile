# A flatbed that sends a colour page as three frames, one band each, green first; SANE's own
# mode names, the resolution as a list, geometry in millimetres.
device|libusb:001:004|Fakevendor|Triple 300|flatbed scanner
string|mode|Color|Lineart;Gray;Color
int|resolution|dpi|150|list|50;75;150;300
fixed|tl-x|mm|0|range|0;215.9;0
fixed|tl-y|mm|0|range|0;297;0
fixed|br-x|mm|215.9|range|0;215.9;0
fixed|br-y|mm|297|range|0;297;0
picture|Lineart|gray|1
picture|Gray|gray|8
picture|Color|three-pass-GBR|8
