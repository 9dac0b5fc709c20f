<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>radar_config</name>
    <message>
        <source>雷达配置</source>
        <translation>Radar Config</translation>
    </message>
    <message>
        <source>参数查询</source>
        <translation>Parameter query</translation>
    </message>
    <message>
        <source>雷达硬件版本：</source>
        <translation>Radar hardware version:</translation>
    </message>
    <message>
        <source>雷达软件版本：</source>
        <translation>Radar software version:</translation>
    </message>
    <message>
        <source>雷达ID：</source>
        <translation>Radar ID:</translation>
    </message>
    <message>
        <source>雷达SN号：</source>
        <translation>Radar SN:</translation>
    </message>
    <message>
        <source>灵敏度：</source>
        <translation>Sensitivity:</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Enquiries</translation>
    </message>
    <message>
        <source>雷达参数修改</source>
        <translation>Modification of radar parameters</translation>
    </message>
    <message>
        <source>雷达ID配置：</source>
        <translation>Radar ID configuration:</translation>
    </message>
    <message>
        <source>修改</source>
        <translation>Modification</translation>
    </message>
    <message>
        <source>雷达灵敏度配置：</source>
        <translation>Radar sensitivity configuration：</translation>
    </message>
    <message>
        <source>通讯配置</source>
        <translation>Communication configuration</translation>
    </message>
    <message>
        <source>CAN ID配置：</source>
        <translation>Can ID configuration:</translation>
    </message>
    <message>
        <source>CAN 波特率配置：</source>
        <translation>CAN baud rate configuration：</translation>
    </message>
    <message>
        <source>CAN 帧类型配置：</source>
        <translation>CAN frame type configuration:</translation>
    </message>
    <message>
        <source>命令执行结果</source>
        <translation>Command execution results</translation>
    </message>
    <message>
        <source>测试模式：无人机姿态测试</source>
        <translation>Test mode: UAV attitude test</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>进入测试模式</source>
        <translation>Enter test mode</translation>
    </message>
    <message>
        <source>串口波特率配置</source>
        <translation>Serial baud rate configuration</translation>
    </message>
    <message>
        <source>1 (前雷达)</source>
        <translation>1（Front radar）</translation>
    </message>
    <message>
        <source>2 (后雷达)</source>
        <translation>2（Back of the radar）</translation>
    </message>
    <message>
        <source>4 (左雷达)</source>
        <translation>4（Left of the radar）</translation>
    </message>
    <message>
        <source>5 (右雷达)</source>
        <translation>5（Right of the radar）</translation>
    </message>
    <message>
        <source>雷达ID1</source>
        <translation>Radar ID 1</translation>
    </message>
    <message>
        <source>雷达ID2</source>
        <translation>Radar ID 2</translation>
    </message>
    <message>
        <source>雷达ID3</source>
        <translation>Radar ID 3</translation>
    </message>
    <message>
        <source>雷达ID4</source>
        <translation>Radar ID 4</translation>
    </message>
    <message>
        <source>雷达ID5</source>
        <translation>Radar ID 5</translation>
    </message>
    <message>
        <source>雷达ID6</source>
        <translation>Radar ID 6</translation>
    </message>
    <message>
        <source>雷达ID7</source>
        <translation>Radar ID 7</translation>
    </message>
    <message>
        <source>雷达ID8</source>
        <translation>Radar ID 8</translation>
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
        <source>请输入正确的灵敏度值，灵敏度范围 0~100</source>
        <translation>Please enter the correct sensitivity values, sensitivity range 0 ~ 100</translation>
    </message>
    <message>
        <source>输入的 CAN ID 为空，请输入要更改的 CAN ID</source>
        <translation>The Can ID entered is empty. Please enter the CAN ID you want to change</translation>
    </message>
    <message>
        <source>输入的 CAN ID 超出范围，请重新输入</source>
        <translation>The Can ID you entered is out of range. Please re-enter it</translation>
    </message>
    <message>
        <source>输入的 CAN ID 含有非十六进制字符，请只输入 0-9、A-F</source>
        <translation>The Can ID you entered contains characters that are not hexadecimal digits. Please use only 0-9 and A-F</translation>
    </message>
    <message>
        <source>雷达ID配置成功，请重启雷达，断开上位机后重新连接</source>
        <translation>The radar ID is configured successfully. Please restart the radar, disconnect the PC and reconnect</translation>
    </message>
    <message>
        <source>雷达ID配置失败，错误码:</source>
        <translation>Radar ID configuration failed error code:</translation>
    </message>
    <message>
        <source>雷达ID配置失败</source>
        <translation>The radar ID configuration failed</translation>
    </message>
    <message>
        <source>雷达灵敏度配置成功，请重启雷达，断开上位机后重新连接</source>
        <translation>The radar sensitivity configuration is successful. Please restart the radar, disconnect the PC and reconnect</translation>
    </message>
    <message>
        <source>雷达灵敏度配置失败，错误码:</source>
        <translation>Radar sensitivity configuration failure, error code:</translation>
    </message>
    <message>
        <source>雷达灵敏度配置失败</source>
        <translation>Radar sensitivity configuration failed</translation>
    </message>
    <message>
        <source>CAN ID 配置成功，请重启雷达，断开上位机后重新连接</source>
        <translation>Can ID configuration is successful, please restart the radar, disconnect the PC and reconnect</translation>
    </message>
    <message>
        <source>CAN ID 配置失败，错误码:</source>
        <translation>Can ID configuration failed, error code:</translation>
    </message>
    <message>
        <source>CAN ID 配置失败</source>
        <translation>Can ID configuration failed</translation>
    </message>
    <message>
        <source>CAN 波特率配置成功，请重启雷达，断开上位机后重新连接</source>
        <translation>CAN baud rate configured. Reboot radar, disconnect host and reconnect</translation>
    </message>
    <message>
        <source>CAN 波特率配置失败，错误码:</source>
        <translation>CAN baud rate configuration failed, error code:</translation>
    </message>
    <message>
        <source>CAN 波特率配置失败</source>
        <translation>CAN baud rate configuration failed</translation>
    </message>
    <message>
        <source>CAN 帧类型配置成功，请重启雷达，断开上位机后重新连接</source>
        <translation>CAN frame type configured successfully, please restart the radar, disconnect the PC and reconnect</translation>
    </message>
    <message>
        <source>CAN 帧类配置失败，错误码:</source>
        <translation>CAN frame class configuration failed, error code:</translation>
    </message>
    <message>
        <source>CAN 帧类配置失败</source>
        <translation>CAN frame class configuration failed</translation>
    </message>
    <message>
        <source>雷达硬件版本查询失败，错误码:</source>
        <translation>Radar hardware version query failed, error code:</translation>
    </message>
    <message>
        <source>雷达软件版本查询失败，错误码:</source>
        <translation>Radar software version query failed, error code:</translation>
    </message>
    <message>
        <source>雷达ID查询失败，错误码:</source>
        <translation>Radar ID query failed, error code:</translation>
    </message>
    <message>
        <source>雷达SN号查询失败，错误码:</source>
        <translation>Radar SN query failed, error code:</translation>
    </message>
    <message>
        <source>雷达灵敏度查询失败，错误码:</source>
        <translation>Radar sensitivity query failed, error code:</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>保存配置文件…</source>
        <translation>Save profile…</translation>
    </message>
    <message>
        <source>应用配置文件…</source>
        <translation>Apply profile…</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save profile</translation>
    </message>
    <message>
        <source>应用配置文件</source>
        <translation>Apply profile</translation>
    </message>
    <message>
        <source>配置文件 (*.json)</source>
        <translation>Profile (*.json)</translation>
    </message>
    <message>
        <source>配置文件无法使用，未发送任何设置：%1</source>
        <translation>Profile not usable, nothing sent: %1</translation>
    </message>
    <message>
        <source>雷达未应答查询，配置文件操作已停止</source>
        <translation>The radar did not answer a query; the profile run stopped</translation>
    </message>
    <message>
        <source>配置文件属于另一型号（%1），雷达为 %2，未发送任何设置</source>
        <translation>The profile is for another model (%1), the radar is %2: nothing sent</translation>
    </message>
    <message>
        <source>配置文件已保存：%1</source>
        <translation>Profile saved: %1</translation>
    </message>
    <message>
        <source>配置文件保存失败：%1</source>
        <translation>Profile not saved: %1</translation>
    </message>
    <message>
        <source>配置文件已应用：%1 项已更改，%2 项未变，%3 项被拒绝，%4 项未验证</source>
        <translation>Profile applied: %1 changed, %2 unchanged, %3 refused, %4 not verified</translation>
    </message>
</context>
</TS>
