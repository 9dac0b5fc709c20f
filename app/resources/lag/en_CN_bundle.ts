<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ServiceBundleSaver</name>
    <message>
        <source>保存服务包…</source>
        <translation>Save service bundle…</translation>
    </message>
    <message>
        <source>最近 %1 秒的通信、雷达身份与配置、工位记录，存为一个文件</source>
        <translation>The last %1 s of the link, the radar&apos;s identity and configuration and its station rows, in one file</translation>
    </message>
    <message>
        <source>保存服务包</source>
        <translation>Save service bundle</translation>
    </message>
    <message>
        <source>服务包 (*.tar.gz);;所有文件 (*)</source>
        <translation>Service bundles (*.tar.gz);;All files (*)</translation>
    </message>
    <message>
        <source>还没有可保存的通信：先连接雷达。</source>
        <translation>Nothing of a link to save yet: connect a radar first.</translation>
    </message>
    <message>
        <source>服务包</source>
        <translation>Service bundle</translation>
    </message>
    <message>
        <source>服务包已保存</source>
        <translation>Service bundle saved</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>服务包未保存</source>
        <translation>The service bundle was not saved</translation>
    </message>
    <message>
        <source>上一个服务包仍在读取雷达配置。</source>
        <translation>The previous service bundle is still reading the radar&apos;s configuration.</translation>
    </message>
    <message>
        <source>链路未连接或正在回放，未查询雷达配置</source>
        <translation>the link is not open or is a replay: the radar&apos;s configuration was not queried</translation>
    </message>
    <message>
        <source>雷达未应答配置查询</source>
        <translation>the radar did not answer the configuration queries</translation>
    </message>
    <message>
        <source>查询配置时链路已断开</source>
        <translation>the link closed while the configuration was being queried</translation>
    </message>
    <message>
        <source>正在读取雷达配置…</source>
        <translation>Reading the radar&apos;s configuration…</translation>
    </message>
    <message>
        <source>config.json 仅含识别信息（%1）</source>
        <translation>config.json holds only what the identification reported (%1)</translation>
    </message>
    <message>
        <source>雷达尚未识别，未查询雷达配置</source>
        <translation>the radar is not identified: its configuration was not queried</translation>
    </message>
</context>
</TS>
