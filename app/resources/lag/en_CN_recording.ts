<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>RecordingPanel</name>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>录制文件夹…</source>
        <translation>Recording folder…</translation>
    </message>
    <message>
        <source>选择录制文件夹</source>
        <translation>Choose the recording folder</translation>
    </message>
    <message>
        <source>打开录制…</source>
        <translation>Open recording…</translation>
    </message>
    <message>
        <source>打开录制</source>
        <translation>Open a recording</translation>
    </message>
    <message>
        <source>录制文件 (*.log *.asc *.blf *.tar.gz);;所有文件 (*)</source>
        <translation>Recordings, Vector logs and service bundles (*.log *.asc *.blf *.tar.gz);;All files (*)</translation>
    </message>
    <message>
        <source>录制中：%1</source>
        <translation>Recording: %1</translation>
    </message>
    <message>
        <source>连接设备后开始录制</source>
        <translation>Recording starts at connect</translation>
    </message>
    <message>
        <source>录制失败</source>
        <translation>The recording failed</translation>
    </message>
    <message>
        <source>无法创建文件夹 %1</source>
        <translation>Cannot create the folder %1</translation>
    </message>
    <message>
        <source>录制：磁盘跟不上，已丢弃 %1 行</source>
        <translation>Recording: the disk is not keeping up, %1 lines dropped</translation>
    </message>
    <message>
        <source>无法回放录制文件</source>
        <translation>Cannot play the recording</translation>
    </message>
    <message>
        <source>回放 %1</source>
        <translation>Replaying %1</translation>
    </message>
    <message>
        <source>回放 %1：%2 秒（%3%）</source>
        <translation>Replaying %1: %2 s (%3%)</translation>
    </message>
    <message>
        <source>回放结束：%1</source>
        <translation>Replay finished: %1</translation>
    </message>
    <message>
        <source>回放结束：%1，%2 行无法读取</source>
        <translation>Replay finished: %1, %2 lines could not be read</translation>
    </message>
    <message>
        <source>回放中断：%1 无法完整读取</source>
        <translation>Replay stopped: %1 could not be read whole</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>单步</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>最快</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
</TS>
