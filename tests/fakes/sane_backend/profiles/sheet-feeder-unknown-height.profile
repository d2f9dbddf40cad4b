# A sheet-fed scanner with no flatbed: front, back and both sides as sources, dithered line art
# beside plain line art, a resolution range, pages whose height is known only at their end.
device|libusb:001:009|Fakevendor|Sheet 60|sheetfed scanner
string|source|ADF Front|ADF Back;ADF Front;ADF Duplex
string|mode|Lineart|Halftone;Lineart;Gray;Color
int|resolution|dpi|300|range|50;600;1
fixed|tl-x|mm|0|range|0;221;0
fixed|tl-y|mm|0|range|0;355.6;0
fixed|br-x|mm|221|range|0;221;0
fixed|br-y|mm|355.6|range|0;355.6;0
picture|Halftone|gray|1
picture|Lineart|gray|1
picture|Gray|gray|8
picture|Color|rgb|8
feeder|source|ADF Front;ADF Back;ADF Duplex
pages|4
unknown-height
