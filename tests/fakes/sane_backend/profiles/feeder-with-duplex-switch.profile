# A flatbed with a document feeder that scans both sides through a separate "adf-mode" switch;
# the resolution across and along the page apart; three sheets in the tray.
device|libusb:003:002|Fakevendor|Switch 2000|flatbed scanner
string|mode|Color|Binary;Gray;Color
string|source|Flatbed|Flatbed;Automatic Document Feeder;Transparency Unit
string|adf-mode|Simplex|Simplex;Duplex
int|x-resolution|dpi|300|list|50;100;200;300;600
int|y-resolution|dpi|300|list|50;100;200;300;600
fixed|tl-x|mm|0|range|0;215.9;0
fixed|tl-y|mm|0|range|0;297;0
fixed|br-x|mm|215.9|range|0;215.9;0
fixed|br-y|mm|297|range|0;297;0
picture|Binary|gray|1
picture|Gray|gray|8
picture|Color|rgb|8
feeder|source|Automatic Document Feeder
pages|3
