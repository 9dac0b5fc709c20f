<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainWindow</name>
    <message>
        <source>雷达配置 </source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>帮助文档</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>版本记录</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>固件所属厂商</source>
        <translation>Firmware owner：</translation>
    </message>
    <message>
        <source>雷达属性</source>
        <translation>Radar attributes</translation>
    </message>
    <message>
        <source>硬件版本：</source>
        <translation>The hardware version</translation>
    </message>
    <message>
        <source>软件版本：</source>
        <translation>Software version：</translation>
    </message>
    <message>
        <source>设备SN：</source>
        <translation>Equipment SN：</translation>
    </message>
    <message>
        <source>雷达ID：</source>
        <translation>Radar ID：</translation>
    </message>
    <message>
        <source>通讯配置</source>
        <translation>Communication configuration</translation>
    </message>
    <message>
        <source>CAN通讯</source>
        <translation>Can Communication</translation>
    </message>
    <message>
        <source>串口通讯</source>
        <translation>Serial Communication</translation>
    </message>
    <message>
        <source>串口号：</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>CAN 通道：</source>
        <translation>CAN channel</translation>
    </message>
    <message>
        <source>通道Ⅰ</source>
        <translation>Channel1</translation>
    </message>
    <message>
        <source>通道Ⅱ</source>
        <translation>Channel2</translation>
    </message>
    <message>
        <source>波特率：</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>串口刷新</source>
        <translation>Serial Port Refresh</translation>
    </message>
    <message>
        <source>设备连接</source>
        <translation>Device Connection</translation>
    </message>
    <message>
        <source>连接设备</source>
        <translation>Connected Device</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>出货测试</source>
        <translation>Shipment test</translation>
    </message>
    <message>
        <source>测试结果：</source>
        <translation>Test results</translation>
    </message>
    <message>
        <source>测试角度(°)：</source>
        <translation>Test angle(°):</translation>
    </message>
    <message>
        <source>测试距离(m)：</source>
        <translation>Test distance (m)</translation>
    </message>
    <message>
        <source>天线方向测试</source>
        <translation>Radiation Pattern</translation>
    </message>
    <message>
        <source>开始测试</source>
        <translation>Start the test</translation>
    </message>
    <message>
        <source>通讯类型：</source>
        <translation>Type of communication:</translation>
    </message>
    <message>
        <source>通讯状态：</source>
        <translation>Communication status:</translation>
    </message>
    <message>
        <source>帧类型：</source>
        <translation>Frame type:</translation>
    </message>
    <message>
        <source>x轴范围</source>
        <translation>X-axis range</translation>
    </message>
    <message>
        <source>y轴范围</source>
        <translation>Y-axis range</translation>
    </message>
    <message>
        <source>X轴范围</source>
        <translation>X-axis range</translation>
    </message>
    <message>
        <source>应用设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>串口打开失败</source>
        <translation>Failed to open serial port</translation>
    </message>
    <message>
        <source>CAN 设备打开失败，CAN设备未连接或CAN设备不支持</source>
        <translation>CAN device failed to open, CAN device is not connected or CAN device does not support</translation>
    </message>
    <message>
        <source>CAN 通道初始化失败</source>
        <translation>Can channel initialization failed</translation>
    </message>
    <message>
        <source>CAN 通道打开失败</source>
        <translation>CAN channel failed to open</translation>
    </message>
    <message>
        <source>串口通信</source>
        <translation>Serial Communication</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>CAN 通信</source>
        <translation>Can Communication</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard frame</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Expand the frame</translation>
    </message>
    <message>
        <source>测试中...</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>雷达未录入SN</source>
        <translation>The radar has not entered SN</translation>
    </message>
    <message>
        <source>雷达属性信息获取失败，可能为以下原因：&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;
1.雷达未连接或未上电
2.连接波特率选择不对
</source>
        <translation>The failure to acquire radar attribute information may be due to the following reasons:
1. The radar is not connected or powered on
2. Baud chose the wrong connection rate</translation>
    </message>
    <message>
        <source>雷达连接失败，可能为以下原因：&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;&#x9;
1.雷达未连接或未上电
2.连接波特率选择不对
3.雷达无数据输出
</source>
        <translation>The radar connection failed, possibly for the following reasons: 
 1. The radar is not connected or powered on
 2. Baud chose the wrong connection rate
 3. Radar has no data output</translation>
    </message>
    <message>
        <source>雷达进入测试模式失败</source>
        <translation>Radar failed to enter test mode</translation>
    </message>
    <message>
        <source>创建测试文件失败</source>
        <translation>Failed to create the test file</translation>
    </message>
    <message>
        <source>雷达 %1 已 %2 秒没有发送测试数据，测试已停止，没有结论。</source>
        <translation>The radar on %1 sent no test data for %2 s; the test stopped without a verdict.</translation>
    </message>
    <message>
        <source>未保留结果文件。</source>
        <translation>No result file was kept.</translation>
    </message>
    <message>
        <source>未完成的结果文件：%1</source>
        <translation>The unfinished result file: %1</translation>
    </message>
    <message>
        <source>说明</source>
        <translation>explain</translation>
    </message>
    <message>
        <source>帧数</source>
        <translation>Frame number</translation>
    </message>
    <message>
        <source>障碍物距离(m)</source>
        <translation>Obance distance (m)</translation>
    </message>
    <message>
        <source>目标距离(m)</source>
        <translation>object distance</translation>
    </message>
    <message>
        <source>运动</source>
        <translation>sports</translation>
    </message>
    <message>
        <source>静止</source>
        <translation>static</translation>
    </message>
    <message>
        <source>目标</source>
        <translation>Objective</translation>
    </message>
    <message>
        <source>分区</source>
        <translation>area</translation>
    </message>
    <message>
        <source>NodeId</source>
        <translation>NodeId</translation>
    </message>
    <message>
        <source>SensorId</source>
        <translation>SensorId</translation>
    </message>
    <message>
        <source>微克V7前避障</source>
        <translation>Weike V7 front obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V7后避障</source>
        <translation>Weike V7 rear obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V9前避障</source>
        <translation>Weike V9 front obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V9后避障</source>
        <translation>Weike V9 rear obstacle avoidance</translation>
    </message>
    <message>
        <source>极翼前避障</source>
        <translation>Jiyi front obstacle avoidance</translation>
    </message>
    <message>
        <source>极翼后避障</source>
        <translation>Jiyi rear obstacle avoidance</translation>
    </message>
    <message>
        <source>博鹰前避障</source>
        <translation>Boying front obstacle avoidance</translation>
    </message>
    <message>
        <source>博鹰后避障</source>
        <translation>Boying rear obstacle avoidance</translation>
    </message>
    <message>
        <source>傲翼前避障</source>
        <translation>Aoyi front obstacle avoidance</translation>
    </message>
    <message>
        <source>傲翼后避障</source>
        <translation>Aoyi rear obstacle avoidance</translation>
    </message>
    <message>
        <source>通用前避障</source>
        <translation>Geneeral front obstacle avoidance</translation>
    </message>
    <message>
        <source>通用后避障</source>
        <translation>General rear obstacle avoidance</translation>
    </message>
    <message>
        <source>通用左避障</source>
        <translation>Geneeral left obstacle avoidance</translation>
    </message>
    <message>
        <source>通用右避障</source>
        <translation>Geneeral right obstacle avoidance</translation>
    </message>
    <message>
        <source>新通用前避障</source>
        <translation>New geneeral front obstacle avoidance</translation>
    </message>
    <message>
        <source>新通用后避障</source>
        <translation>New geneeral real obstacle avoidance</translation>
    </message>
    <message>
        <source>启飞前避障</source>
        <translation>Qifei front obstacle avoidance</translation>
    </message>
    <message>
        <source>启飞后避障</source>
        <translation>Qifei rear obstacle avoidance</translation>
    </message>
    <message>
        <source>无距前避障</source>
        <translation>Wuju front obstacle avoidance</translation>
    </message>
    <message>
        <source>无距后避障</source>
        <translation>Wuju rear obstacle avoidance</translation>
    </message>
    <message>
        <source>通用远距前避障</source>
        <translation>Universal long distance forward obstacle avoidance</translation>
    </message>
    <message>
        <source>通用远距后避障</source>
        <translation>Universal long distance rear obstacle avoidance</translation>
    </message>
    <message>
        <source>开源前避障</source>
        <translation>open source front obstacle avoidance</translation>
    </message>
    <message>
        <source>开源后避障</source>
        <translation>open source rear obstacle avoidance</translation>
    </message>
    <message>
        <source>开源左避障</source>
        <translation>open source left obstacle avoidance</translation>
    </message>
    <message>
        <source>开源右避障</source>
        <translation>open source right obstacle avoidance</translation>
    </message>
    <message>
        <source>开源上避障</source>
        <translation>open source up obstacle avoidance</translation>
    </message>
    <message>
        <source>开源远距前避障</source>
        <translation>open source long distance  front obstacle avoidance</translation>
    </message>
    <message>
        <source>开源远距后避障</source>
        <translation>open source long distance  rear obstacle avoidance</translation>
    </message>
    <message>
        <source>开源远距左避障</source>
        <translation>open source long distance  left obstacle avoidance</translation>
    </message>
    <message>
        <source>开源远距右避障</source>
        <translation>open source long distance  right obstacle avoidance</translation>
    </message>
    <message>
        <source>开源远距上避障</source>
        <translation>open source long distance  up obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V7远距前避障</source>
        <translation>Weike V7 long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V7远距后避障</source>
        <translation>Weike V7 long distance rear obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V9远距前避障</source>
        <translation>Weike V9 long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>微克V9远距后避障</source>
        <translation>Weike V9 long distance rear obstacle avoidance</translation>
    </message>
    <message>
        <source>极翼远距前避障</source>
        <translation>Jiyi long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>极翼远距后避障</source>
        <translation>Jiyi long distance  rear obstacle avoidance</translation>
    </message>
    <message>
        <source>博鹰远距前避障</source>
        <translation>Boying long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>博鹰远距后避障</source>
        <translation>Boying long distance  rear obstacle avoidance</translation>
    </message>
    <message>
        <source>傲翼远距前避障</source>
        <translation>Aoyi long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>傲翼远距后避障</source>
        <translation>Aoyi long distance  rear obstacle avoidance</translation>
    </message>
    <message>
        <source>新通用远距前避障</source>
        <translation>New geneeral long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>新通用远距后避障</source>
        <translation>New geneeral long distance real obstacle avoidance</translation>
    </message>
    <message>
        <source>启飞远距前避障</source>
        <translation>Qifei long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>启飞远距后避障</source>
        <translation>Qifei long distance rear obstacle avoidance</translation>
    </message>
    <message>
        <source>无距远距前避障</source>
        <translation>Wuju  long distance front obstacle avoidance</translation>
    </message>
    <message>
        <source>无距远距后避障</source>
        <translation>Wuju  long distance rear obstacle avoidance</translation>
    </message>
    <message>
        <source>dez前避障</source>
        <translation>YiFeiTe front obstacle avoidance</translation>
    </message>
    <message>
        <source>dez后避障</source>
        <translation>YiFeiTe rear obstacle avoidance</translation>
    </message>
    <message>
        <source>点云模式</source>
        <translation>Point cloud mode</translation>
    </message>
    <message>
        <source>跟踪模式</source>
        <translation>track mode</translation>
    </message>
    <message>
        <source>避障开源DroneCAN协议</source>
        <translation>Obstacle Avoidance Open Source DroneCAN Protocol</translation>
    </message>
    <message>
        <source>微克V7仿地</source>
        <translation>Weike V7 height determination</translation>
    </message>
    <message>
        <source>微克V9仿地</source>
        <translation>Weike V9 height determination</translation>
    </message>
    <message>
        <source>极翼仿地</source>
        <translation>Jiyi height determination</translation>
    </message>
    <message>
        <source>通用仿地</source>
        <translation>General height determination</translation>
    </message>
    <message>
        <source>北醒仿地</source>
        <translation>Beixing height determination</translation>
    </message>
    <message>
        <source>傲翼仿地</source>
        <translation>Aoyi height determination</translation>
    </message>
    <message>
        <source>新通用仿地</source>
        <translation>New general height determination</translation>
    </message>
    <message>
        <source>NL仿地</source>
        <translation>NL height determination</translation>
    </message>
    <message>
        <source>无距仿地</source>
        <translation>Wuju height determination</translation>
    </message>
    <message>
        <source>微克V7远距仿地</source>
        <translation>Weike V7 long distance height determination</translation>
    </message>
    <message>
        <source>微克V9远距仿地</source>
        <translation>Weike V9 long distance height determination</translation>
    </message>
    <message>
        <source>极翼远距仿地</source>
        <translation>Jiyi long distance height determination</translation>
    </message>
    <message>
        <source>通用远距仿地</source>
        <translation>General long distance height determination</translation>
    </message>
    <message>
        <source>北醒远距仿地</source>
        <translation>Beixing long distance height determination</translation>
    </message>
    <message>
        <source>博鹰远距仿地</source>
        <translation>Boying  long distanc height determination</translation>
    </message>
    <message>
        <source>傲翼远距仿地</source>
        <translation>Aoyi long distance height determination</translation>
    </message>
    <message>
        <source>新通用远距仿地</source>
        <translation>New general long distance height determination</translation>
    </message>
    <message>
        <source>NL远距仿地</source>
        <translation>NL  long distance height determination</translation>
    </message>
    <message>
        <source>无距远距仿地</source>
        <translation>Wuju long distance height determination</translation>
    </message>
    <message>
        <source>无距高精度远距最远目标</source>
        <translation>Wuju long distance high precision farthest</translation>
    </message>
    <message>
        <source>开源仿地</source>
        <translation>open source height determination</translation>
    </message>
    <message>
        <source>开源远距仿地</source>
        <translation>open source long distance height determination</translation>
    </message>
    <message>
        <source>dez斜仿地</source>
        <translation>YiFeiTe Oblique imitation terrain</translation>
    </message>
    <message>
        <source>定高开源DroneCAN协议</source>
        <translation>Height open source DroneCAN protocol</translation>
    </message>
    <message>
        <source>博鹰仿地</source>
        <translation>Boying height determination</translation>
    </message>
    <message>
        <source>新通用定高</source>
        <translation>New general height determination</translation>
    </message>
    <message>
        <source>极目仿地</source>
        <translation>Jimu height determination</translation>
    </message>
    <message>
        <source>通用液位</source>
        <translation>General liquid level</translation>
    </message>
    <message>
        <source>远距通用仿地</source>
        <translation>General long distance height determination</translation>
    </message>
    <message>
        <source>远距北醒仿地</source>
        <translation>Beixing long distance height determination</translation>
    </message>
    <message>
        <source>极目远距仿地</source>
        <translation>Jimu long distance height determination</translation>
    </message>
    <message>
        <source>远距新通用定高</source>
        <translation>New general long height determination</translation>
    </message>
    <message>
        <source>通用远距液位</source>
        <translation>General long distance height determination</translation>
    </message>
    <message>
        <source>新通用避障</source>
        <translation>New general distance obstacle avoidance</translation>
    </message>
    <message>
        <source>open source obstacle avoidance</source>
        <translation>open source obstacle avoidance</translation>
    </message>
    <message>
        <source>开源远距避障</source>
        <translation>open source long distance obstacle avoidance</translation>
    </message>
    <message>
        <source>远距新通用避障</source>
        <translation>New general long distance obstacle avoidance</translation>
    </message>
</context>
<context>
    <name>myTracer</name>
    <message>
        <source>Y:%2m</source>
        <translation>Y:%2m</translation>
    </message>
</context>
</TS>
