# A device that measures its scan area in pixels at the resolution set.
device|usb:0bda:5401|Fakevendor|Pixel Cam|camera
string|mode|Color|Gray;Color
int|resolution|dpi|100|list|50;100;200
int|tl-x|pixel|0|range|0;850;1
int|tl-y|pixel|0|range|0;1100;1
int|br-x|pixel|850|range|0;850;1
int|br-y|pixel|1100|range|0;1100;1
picture|Gray|gray|8
picture|Color|rgb|8
