# A feeder that fails in every way a real one does: an open cover at the start of the first
# page, a jam in the middle of the second, an I/O error in the third, no memory at the start of
# the fourth; eight sheets in the tray.
device|libusb:004:011|Fakevendor|Trouble 10|sheetfed scanner
string|source|ADF|ADF
string|mode|Gray|Lineart;Gray;Color
int|resolution|dpi|100|list|50;100;200
fixed|tl-x|mm|0|range|0;215.9;0
fixed|tl-y|mm|0|range|0;297;0
fixed|br-x|mm|215.9|range|0;215.9;0
fixed|br-y|mm|297|range|0;297;0
picture|Lineart|gray|1
picture|Gray|gray|8
picture|Color|rgb|8
feeder|source|ADF
pages|8
start|1|COVER_OPEN
read|2|10|JAMMED
read|3|5|IO_ERROR
start|4|NO_MEM
