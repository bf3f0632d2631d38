// The Korean texts of the host-facing layer. `error` is a failure's errorText.
export const messageCatalogue = {
  theme: {
    loadFailed: (error: string) => `화면 테마를 불러오지 못했습니다: ${error}`,
    applyFailed: (error: string) => `창 테마를 적용하지 못했습니다: ${error}`,
    saveFailed: (error: string) => `화면 테마를 저장하지 못했습니다: ${error}`,
  },
  playback: {
    stateReadFailed: (error: string) => `재생 상태를 확인하지 못했습니다: ${error}`,
    paused: '배경 재생을 일시정지했습니다.',
    resumed: '배경 재생을 재개했습니다.',
    pauseFailed: (error: string) => `재생 상태를 바꾸지 못했습니다: ${error}`,
  },
  library: {
    scanning: '라이브러리를 스캔하는 중…',
    loaded: '라이브러리를 불러왔습니다.',
    empty: '라이브러리가 비어 있습니다. URL로 배경화면을 추가해 보세요.',
    scanFailed: (error: string) => `라이브러리 스캔 실패: ${error}`,
  },
  selection: {
    selecting: (title: string) => `${title} 선택 중…`,
    selected: (title: string) => `${title}을(를) 선택했습니다.`,
    selectFailed: (error: string) => `선택 실패: ${error}`,
    unsupportedPlatform: (title: string) => `${title}은(는) 이 플랫폼에서 재생할 수 없습니다.`,
  },
  displays: {
    modeChanged: (modeLabel: string) => `모니터 적용 방식을 '${modeLabel}'(으)로 바꿨습니다.`,
    configFailed: (error: string) => `디스플레이 설정 변경 실패: ${error}`,
  },
  gravity: {
    changed: (title: string, gravityLabel: string) => `${title} 화면 맞춤을 ${gravityLabel}로 바꿨습니다.`,
    changeFailed: (error: string) => `화면 맞춤 변경 실패: ${error}`,
  },
  interaction: {
    started: 'Web 상호작용을 시작했습니다. 종료하려면 Escape를 누르세요.',
    stopped: 'Web 상호작용을 종료했습니다.',
    changeFailed: (error: string) => `Web 상호작용 변경 실패: ${error}`,
  },
  download: {
    progress: (receivedMb: string, totalPart: string) => `다운로드 중: ${receivedMb} MB${totalPart}`,
    completed: (result: string) => `${result} 다운로드 완료`,
    failed: (error: string) => `다운로드 실패: ${error}`,
  },
  registry: {
    loaded: '온라인 목록을 불러왔습니다.',
    loadFailed: (error: string) => `온라인 목록을 불러오지 못했습니다: ${error}`,
    installed: (title: string) => `${title} 설치 완료`,
    installFailed: (error: string) => `레지스트리 설치 실패: ${error}`,
  },
  find: {
    found: (count: number) => `영상 ${count}개를 찾았습니다. 추가할 영상을 골라세요.`,
    none: '영상을 찾지 못했습니다. 다른 폴더를 골라 보세요.',
    failed: (error: string) => `영상 찾기 실패: ${error}`,
  },
  import: {
    videoImported: '영상을 가져왔습니다.',
    packageImported: '파일을 가져왔습니다.',
    failed: (error: string) => `가져오기 실패: ${error}`,
  },
  menu: {
    connectFailed: (error: string) => `메뉴를 연결하지 못했습니다: ${error}`,
  },
} as const;

// The controller's own failure labels.
export const AUDIO_CHANGE_FAILED = '오디오 설정 변경 실패: ';
export const RATE_CHANGE_FAILED = '배속 변경 실패: ';
export const FPS_CHANGE_FAILED = 'FPS 설정 변경 실패: ';
export const VISUALIZER_CHANGE_FAILED = '오디오 비주얼라이저 변경 실패: ';
