<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>结果文件未能移动，仍在：</source>
        <translation>The result file could not be moved; it is still at: </translation>
    </message>
</context>
<context>
    <name>TestTarget</name>
    <message>
        <source>请输入测试角度（度）</source>
        <translation>Enter the test angle (degrees)</translation>
    </message>
    <message>
        <source>测试角度“%1”无效，请输入 -90 到 90 之间的数字（度）</source>
        <translation>The test angle “%1” is not valid: enter a number from -90 to 90 (degrees)</translation>
    </message>
    <message>
        <source>请输入测试距离（米）</source>
        <translation>Enter the test distance (metres)</translation>
    </message>
    <message>
        <source>测试距离“%1”无效，请输入大于 0 的数字（米）</source>
        <translation>The test distance “%1” is not valid: enter a number greater than 0 (metres)</translation>
    </message>
</context>
</TS>
