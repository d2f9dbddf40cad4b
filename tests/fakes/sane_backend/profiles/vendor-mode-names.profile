# A multifunction device whose driver names its modes and sources its own way: dotted gray
# beside true gray, fast colour beside 24-bit colour, a feeder whose names carry the alignment.
device|bus1;dev3|Fakevendor|Names 7|multi-function peripheral
string|mode|24bit Color|Black & White;Gray[Error Diffusion];True Gray;24bit Color[Fast];24bit Color
string|source|FlatBed|FlatBed;Automatic Document Feeder(left aligned);Automatic Document Feeder(left aligned,Duplex)
int|resolution|dpi|200|list|100;150;200;300;400;600;1200
fixed|tl-x|mm|0|range|0;215.9;0
fixed|tl-y|mm|0|range|0;355.6;0
fixed|br-x|mm|215.9|range|0;215.9;0
fixed|br-y|mm|355.6|range|0;355.6;0
picture|Black & White|gray|1
picture|Gray[Error Diffusion]|gray|1
picture|True Gray|gray|8
picture|24bit Color[Fast]|rgb|8
picture|24bit Color|rgb|8
feeder|source|Automatic Document Feeder(left aligned);Automatic Document Feeder(left aligned,Duplex)
pages|2
