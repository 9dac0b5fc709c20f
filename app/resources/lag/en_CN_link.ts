<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>请检查串口是否存在、是否被其他程序占用，以及当前用户是否有权限访问（dialout 组）。</source>
        <translation>Check that the port exists, that no other program holds it, and that your user may open it (group dialout).</translation>
    </message>
    <message>
        <source>请检查 CAN 适配器是否已连接，以及 ORVANE_CAN_PLUGIN / ORVANE_CAN_INTERFACES 的设置。</source>
        <translation>Check that the CAN adapter is plugged in and what ORVANE_CAN_PLUGIN / ORVANE_CAN_INTERFACES select.</translation>
    </message>
    <message>
        <source>雷达连接已断开</source>
        <translation>The radar link was lost</translation>
    </message>
    <message>
        <source>固件升级窗口正在使用雷达连接，关闭该窗口后才能重新连接设备</source>
        <translation>The firmware update window is using the radar link; close it to connect again</translation>
    </message>
    <message>
        <source>无数据 %1 秒</source>
        <translation>No data for %1 s</translation>
    </message>
    <message>
        <source>总线关闭</source>
        <translation>Bus off</translation>
    </message>
    <message>
        <source>错误帧 %1</source>
        <translation>Error frames: %1</translation>
    </message>
    <message>
        <source>天线方向检查未通过：目标在雷达的另一侧</source>
        <translation>Antenna check failed: the target is on the other side of the radar</translation>
    </message>
    <message>
        <source>合格帧 %1/%2（至少需要 %3）</source>
        <translation>Good frames %1/%2 (at least %3 needed)</translation>
    </message>
    <message>
        <source>SN：%1  硬件：%2  软件：%3</source>
        <translation>SN: %1  HW: %2  SW: %3</translation>
    </message>
    <message>
        <source>选择结果文件夹</source>
        <translation>Choose the result folder</translation>
    </message>
    <message>
        <source>结果文件夹…</source>
        <translation>Result folder…</translation>
    </message>
</context>
<context>
    <name>StationStatus</name>
    <message>
        <source>今日：测试 %1，合格 %2，不合格 %3</source>
        <translation>Today: %1 tested, %2 PASS, %3 NG</translation>
    </message>
    <message>
        <source>直通率 %1%（%2/%3 台）</source>
        <translation>First-pass yield %1% (%2 of %3 units)</translation>
    </message>
    <message>
        <source>今日统计无法读取：%1</source>
        <translation>Today's runs could not be read: %1</translation>
    </message>
    <message>
        <source>线体数据库：%1 条待发送</source>
        <translation>Line: %1 waiting</translation>
    </message>
    <message>
        <source>%1
测试结果只保存在站点数据库中。</source>
        <translation>%1
Runs are kept in the station database only.</translation>
    </message>
</context>
</TS>
