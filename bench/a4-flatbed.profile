# A colour A4 flatbed for the web page's benchmark (the scriptable SANE backend's profile format).
device|bench:a4|Benchvendor|A4 Flatbed|flatbed scanner
string|mode|Color|Gray;Color
int|resolution|dpi|300|list|75;150;300
fixed|tl-x|mm|0|range|0;210;0
fixed|tl-y|mm|0|range|0;297;0
fixed|br-x|mm|210|range|0;210;0
fixed|br-y|mm|297|range|0;297;0
picture|Gray|gray|8
picture|Color|rgb|8
