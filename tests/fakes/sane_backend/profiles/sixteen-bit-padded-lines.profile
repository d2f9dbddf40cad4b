# A flatbed whose gray and colour modes deliver 16-bit samples, with unused bytes at the end of
# every line, handed out a few bytes at a time; modes named by their depth.
device|libusb:002:007|Fakevendor|Deep 4800|flatbed scanner
string|mode|48bit Color|Lineart;16bit Gray;48bit Color
int|resolution|dpi|300|range|50;2400;1
fixed|tl-x|mm|0|range|0;216;0
fixed|tl-y|mm|0|range|0;297;0
fixed|br-x|mm|216|range|0;216;0
fixed|br-y|mm|297|range|0;297;0
picture|Lineart|gray|1
picture|16bit Gray|gray|16
picture|48bit Color|rgb|16
padding|5
chunk|7
