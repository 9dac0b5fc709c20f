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
<context>
    <name>ResultRecorder</name>
    <message>
        <source>结果未保存</source>
        <translation>The result was NOT saved</translation>
    </message>
    <message>
        <source>结果文件未能移入 pass/fail 文件夹，仍在：%1</source>
        <translation>The result file could not be moved into its pass/fail folder; it is still at: %1</translation>
    </message>
    <message>
        <source>结果无法写入所选文件夹，已改存到：%1</source>
        <translation>The result could not be written in the chosen folder; it was saved in: %1</translation>
    </message>
    <message>
        <source>结果已保存：%1</source>
        <translation>Result saved: %1</translation>
    </message>
    <message>
        <source>%1 — 结果未保存</source>
        <translation>%1 — result not saved</translation>
    </message>
    <message>
        <source>站点记录已写入：%1</source>
        <translation>Station record written: %1</translation>
    </message>
    <message>
        <source>站点记录未写入</source>
        <translation>The station record was NOT written</translation>
    </message>
</context>
<context>
    <name>ShipmentRun</name>
    <message>
        <source>站点数据库已写入：%1</source>
        <translation>Station database written: %1</translation>
    </message>
    <message>
        <source>站点数据库未写入：%1</source>
        <translation>The station database was NOT written: %1</translation>
    </message>
    <message>
        <source>%1 — 未写入站点数据库</source>
        <translation>%1 — not saved in the station database</translation>
    </message>
    <message>
        <source>站点数据库 %1 已损坏，已移至 %2；新数据库已记录本次测试</source>
        <translation>The station database %1 was corrupt and has been moved aside to %2; a new database took this run</translation>
    </message>
</context>
</TS>
