<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>PlotPanel</name>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>跟随</source>
        <translation>Follow</translation>
    </message>
    <message>
        <source>导出</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>暂停绘图（空格键）。数据照常接收和保存；暂停时可用鼠标缩放、拖动，回看每条曲线最近 100000 个样本。</source>
        <translation>Pause the plot (Space). Data are still received and kept; while paused, zoom and drag with the mouse to look back through the newest 100,000 samples of each curve.</translation>
    </message>
    <message>
        <source>回到实时数据</source>
        <translation>Back to the live data</translation>
    </message>
    <message>
        <source>将当前图像保存为 PNG 或 PDF，或将本次连接的数据保存为 CSV</source>
        <translation>Save the plot as PNG or PDF, or the data of this connection as CSV</translation>
    </message>
    <message>
        <source>图像 (PNG)…</source>
        <translation>Image (PNG)…</translation>
    </message>
    <message>
        <source>文档 (PDF)…</source>
        <translation>Document (PDF)…</translation>
    </message>
    <message>
        <source>数据 (CSV)…</source>
        <translation>Data (CSV)…</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>导出图像</source>
        <translation>Export the plot as an image</translation>
    </message>
    <message>
        <source>导出文档</source>
        <translation>Export the plot as a document</translation>
    </message>
    <message>
        <source>导出数据</source>
        <translation>Export the data</translation>
    </message>
    <message>
        <source>PNG 图像 (*.png)</source>
        <translation>PNG image (*.png)</translation>
    </message>
    <message>
        <source>PDF 文档 (*.pdf)</source>
        <translation>PDF document (*.pdf)</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV file (*.csv)</translation>
    </message>
    <message>
        <source>导出失败</source>
        <translation>Export failed</translation>
    </message>
    <message>
        <source>无法写入 %1：%2</source>
        <translation>Could not write %1: %2</translation>
    </message>
    <message>
        <source>已保存：%1</source>
        <translation>Saved: %1</translation>
    </message>
    <message>
        <source>（仅最近 %1 行）</source>
        <translation> (the newest %1 rows only)</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
</TS>
