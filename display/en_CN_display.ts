<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <!-- The picture export's own words; the plot's controls are the PlotPanel's. -->
    <message>
        <source>图像未能完整写入</source>
        <translation>the picture was not written completely</translation>
    </message>
</context>
</TS>
