<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>RadarSession</name>
    <message>
        <source>结果文件未能移动，仍在：</source>
        <translation>The result file could not be moved; it is still at: </translation>
    </message>
</context>
</TS>
